#pragma once
// Calls sent at the same moment, as a double tap, a retry or a second device sends
// them: each on a thread of its own, all released together; the results in order.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

template <class F>
auto Simultaneas(int cuantas, F&& llamada) -> std::vector<std::invoke_result_t<F&, int>> {
    std::vector<std::invoke_result_t<F&, int>> r(cuantas);
    std::mutex m;
    std::condition_variable cv;
    int listas = 0;
    bool salida = false;
    std::vector<std::thread> hilos;
    for (int i = 0; i < cuantas; ++i)
        hilos.emplace_back([&, i] {
            {
                std::unique_lock l(m);
                ++listas;
                cv.notify_all();
                cv.wait(l, [&] { return salida; });
            }
            r[i] = llamada(i);
        });
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return listas == cuantas; });
        salida = true;
    }
    cv.notify_all();
    for (auto& h : hilos) h.join();
    return r;
}
