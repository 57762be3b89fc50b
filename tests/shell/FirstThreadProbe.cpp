// Preloaded into dropkiln by the EnvironmentSettledBeforeTheFirstThread test. At the first
// thread the program starts, it ends the program: with status 0 when libvips has started
// already (it sets VIPSHOME while it starts), else with 1. Changing the environment while
// another thread may read it is what this guards against.
#include <cstdlib>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                              void *(*start)(void *), void *argument)
{
    if (std::getenv("DROPKILN_TEST_FIRST_THREAD_PROBE"))
        ::_exit(std::getenv("VIPSHOME") ? 0 : 1);
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return create(thread, attributes, start, argument);
}
