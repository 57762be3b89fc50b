// Runs saved fuzzer inputs through the fuzz target without libFuzzer, so any compiler's
// build (and CTest) can replay the reproducers and the seeds. Arguments are files or
// folders (read recursively, in name order); it stops at the first failure.
//
//   replay [--skip-if-missing] FILE-OR-FOLDER...
//
// With --skip-if-missing, inputs that may not be there (the shared corpus) make it exit
// with 77, CTest's skip, saying which is missing, rather than fail.
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

QStringList inputsUnder(const QString &path)
{
    if (!QFileInfo(path).isDir())
        return {path};
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    constexpr int skipped = 77;
    int first = 1;
    const bool skipIfMissing = argc > 1 && std::strcmp(argv[1], "--skip-if-missing") == 0;
    if (skipIfMissing)
        ++first;
    QStringList inputs;
    for (int i = first; i < argc; ++i) {
        const QString path = QFile::decodeName(argv[i]);
        if (skipIfMissing && !QFileInfo::exists(path)) {
            std::printf("skipped: %s is not here\n", qPrintable(path));
            return skipped;
        }
        inputs += inputsUnder(path);
    }
    if (inputs.isEmpty()) {
        std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...\n", argv[0]);
        return 2;
    }
    for (const QString &input : inputs) {
        QFile file(input);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(input));
            return 1;
        }
        const QByteArray bytes = file.readAll();
        QElapsedTimer timer;
        timer.start();
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                               size_t(bytes.size()));
        std::printf("%6lld ms  %s\n", static_cast<long long>(timer.elapsed()), qPrintable(input));
    }
    std::printf("replayed %lld inputs\n", static_cast<long long>(inputs.size()));
    return 0;
}
