#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// A thread's block of a module loaded with dlopen comes from malloc. ThreadSanitizer's
// runtime of GCC 12, when it intercepts __tls_get_addr, takes a block that starts 16 bytes
// past a page boundary for one of glibc 2.19 and reads its bounds from the 16 bytes before
// it: the end of whatever the allocator put there. Read as a range, those bytes can span
// terabytes, and the runtime stops the process when it fails to map their shadow ("failed
// to allocate 0x1ec4... bytes"). Here the block lands after data that reads so, in the
// allocator's class of the engine's block (48 bytes), and the thread must run on.
TEST(DynamicTls, ABlockPlacedAfterAnyDataLetsTheThreadRun) {
    void* modulo = dlopen(BRL_MODULO_BLOQUE_HILO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(modulo, nullptr) << dlerror();
    auto bloqueDelHilo = reinterpret_cast<char* (*)()>(dlsym(modulo, "BloqueDelHilo"));
    ASSERT_NE(bloqueDelHilo, nullptr);
    void* lejos = std::malloc(4096);
    char* elegido = nullptr;
    char* bloque = nullptr;
    // In a thread of its own, so that the allocator's cache it draws from is the test's.
    std::thread hilo([&] {
        std::vector<char*> trozos;
        for (int i = 0; i < 8192 && !elegido; ++i) {
            char* p = static_cast<char*>(std::malloc(48));
            if (reinterpret_cast<std::uintptr_t>(p) % 4096 == 16 && !trozos.empty() && trozos.back() + 48 == p) {
                // The last 16 bytes of the piece before: a size, then a start, that together
                // run from low memory to the heap.
                volatile std::uintptr_t* cola = reinterpret_cast<std::uintptr_t*>(trozos.back() + 32);
                cola[1] = 0x10000;
                cola[0] = reinterpret_cast<std::uintptr_t>(lejos) - 0x10000;
                elegido = p;
            }
            trozos.push_back(p);
        }
        if (!elegido) return;
        // The next 40-byte allocation of this thread takes the piece just freed.
        std::free(elegido);
        bloque = bloqueDelHilo();
        bloque[0] = 1;
        for (char* p : trozos)
            if (p != elegido) std::free(p);
    });
    hilo.join();
    std::free(lejos);
    dlclose(modulo);
    ASSERT_NE(elegido, nullptr) << "no piece of 48 bytes started 16 bytes past a page boundary";
    EXPECT_EQ(bloque, elegido) << "the thread's block did not land where the test placed it";
}
