// Linked into every target of a sanitizer build, so that tests, the command line and the
// application all run with the same settings without any environment variables. Weak, since
// an executable may get a copy from each object library it links.

extern "C" {

// One-time allocations of system libraries that live until exit by design.
__attribute__((weak)) const char *__lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libfontconfig.so\n"
           "leak:libvips.so\n"
           "leak:libMagickCore\n"
           "leak:libheif.so\n"
           "leak:libx265.so\n"
           "leak:librsvg-2.so\n"
           "leak:libdbus-1.so\n"
           "leak:libQt6Gui.so\n";
}

__attribute__((weak)) const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

__attribute__((weak)) const char *__lsan_default_options()
{
    return "print_suppressions=0";
}
}
