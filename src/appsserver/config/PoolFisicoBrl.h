#pragma once
// Pooling of physical database connections, per target: at most MaxPorDestino
// connections of one target exist at once (a caller beyond that waits up to
// EsperaLibre for one to come back); an idle connection is validated before it is
// handed out again; a connection older than Vida is closed instead of being kept.
// A handed-out connection comes back when its handle is destroyed; one that was
// disconnected by its user is dropped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brl::config {

struct TPoolOpciones {
    int MaxPorDestino = 100;
    int MinPorDestino = 0;
    std::chrono::milliseconds Vida{120000};
    bool Validar = true;
    std::chrono::milliseconds EsperaLibre{15000};
    // How often idle connections past their life are closed in the background.
    std::chrono::milliseconds Barrido{10000};
};

// Raised when every connection of a target stays busy for EsperaLibre.
class EPoolAgotado : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class TConn>
class TPoolFisico {
    using Clock = std::chrono::steady_clock;

    struct Inactiva {
        std::unique_ptr<TConn> conexion;
        Clock::time_point creada;
    };

    // What the handles share with the pool, so that a handle may outlive it.
    struct Comun {
        TPoolOpciones opciones;
        std::atomic<bool> cerrado{false};
    };

    struct Destino {
        std::mutex mutex;
        std::condition_variable libre;
        std::deque<Inactiva> inactivas;  // most recently returned at the back
        int total = 0;                    // idle + handed out
    };

public:
    class TDevolucion {
    public:
        TDevolucion() = default;
        TDevolucion(std::shared_ptr<Destino> d, std::shared_ptr<const Comun> comun, Clock::time_point creada)
            : destino_(std::move(d)), comun_(std::move(comun)), creada_(creada) {}
        void operator()(TConn* c) const {
            if (!c) return;
            std::unique_ptr<TConn> owned(c);
            if (!destino_) return;
            bool guardar = c->Connected() && Clock::now() - creada_ < comun_->opciones.Vida && !comun_->cerrado;
            std::lock_guard lock(destino_->mutex);
            if (guardar)
                destino_->inactivas.push_back(Inactiva{std::move(owned), creada_});
            else
                --destino_->total;
            destino_->libre.notify_one();
            // A connection not kept is closed when `owned` goes, after the lock.
        }

    private:
        std::shared_ptr<Destino> destino_;
        std::shared_ptr<const Comun> comun_;
        Clock::time_point creada_{};
    };

    using Handle = std::unique_ptr<TConn, TDevolucion>;
    using Crear = std::function<std::unique_ptr<TConn>()>;  // a configured connection, opened
    using Validar = std::function<bool(TConn&)>;

    explicit TPoolFisico(TPoolOpciones opciones = {}) : comun_(std::make_shared<Comun>()), opciones_(opciones) {
        comun_->opciones = opciones;
    }

    ~TPoolFisico() { Cierra(); }

    // Ends the sweeper and closes the idle connections; those handed out are closed when
    // they come back. The pool keeps none from then on.
    void Cierra() {
        {
            std::lock_guard lock(mutex_);
            cerrado_ = true;
            comun_->cerrado = true;
        }
        barrido_.notify_all();
        if (barredor_.joinable() && barredor_.get_id() != std::this_thread::get_id()) barredor_.join();
        CierraInactivas();
    }

    TPoolFisico(const TPoolFisico&) = delete;
    TPoolFisico& operator=(const TPoolFisico&) = delete;

    const TPoolOpciones& Opciones() const { return opciones_; }

    // A connection of the target `clave`: an idle one that validates, else a new one
    // from `crear` (whose failures pass through).
    Handle Tomar(const std::string& clave, const Crear& crear, const Validar& validar = {}) {
        std::shared_ptr<Destino> d = DestinoDe(clave);
        std::unique_lock lock(d->mutex);
        auto limite = Clock::now() + opciones_.EsperaLibre;
        for (;;) {
            QuitaCaducas(*d, lock);
            if (!d->inactivas.empty()) {
                Inactiva i = std::move(d->inactivas.back());
                d->inactivas.pop_back();
                lock.unlock();
                bool valida = i.conexion->Connected();
                if (valida && opciones_.Validar && validar) {
                    try {
                        valida = validar(*i.conexion);
                    } catch (...) {
                        valida = false;
                    }
                }
                if (valida) return Handle(i.conexion.release(), TDevolucion(d, comun_, i.creada));
                i.conexion.reset();
                lock.lock();
                --d->total;
                d->libre.notify_one();
                continue;
            }
            if (d->total < opciones_.MaxPorDestino) {
                ++d->total;
                lock.unlock();
                try {
                    std::unique_ptr<TConn> c = crear();
                    if (!c) throw std::runtime_error("no connection");
                    return Handle(c.release(), TDevolucion(d, comun_, Clock::now()));
                } catch (...) {
                    lock.lock();
                    --d->total;
                    d->libre.notify_one();
                    throw;
                }
            }
            if (d->libre.wait_until(lock, limite) == std::cv_status::timeout && d->inactivas.empty() &&
                d->total >= opciones_.MaxPorDestino)
                throw EPoolAgotado("Se alcanzó el máximo de conexiones a la base de datos.");
        }
    }

    // Closes every idle connection (handed-out ones still come back).
    void CierraInactivas() {
        for (auto& d : Destinos()) {
            std::deque<Inactiva> cerrar;
            {
                std::lock_guard lock(d->mutex);
                cerrar.swap(d->inactivas);
                d->total -= static_cast<int>(cerrar.size());
                d->libre.notify_all();
            }
        }
    }

    // Figures of one target: idle and total connections.
    std::pair<int, int> Cuenta(const std::string& clave) {
        std::shared_ptr<Destino> d = DestinoDe(clave);
        std::lock_guard lock(d->mutex);
        return {static_cast<int>(d->inactivas.size()), d->total};
    }

private:
    std::shared_ptr<Destino> DestinoDe(const std::string& clave) {
        std::lock_guard lock(mutex_);
        if (!barredor_.joinable() && !cerrado_) barredor_ = std::thread([this] { Barre(); });
        auto& d = destinos_[clave];
        if (!d) d = std::make_shared<Destino>();
        return d;
    }

    std::vector<std::shared_ptr<Destino>> Destinos() {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<Destino>> out;
        for (auto& [k, d] : destinos_) out.push_back(d);
        return out;
    }

    // Drops the idle connections past their life (the lock is held on entry and exit).
    void QuitaCaducas(Destino& d, std::unique_lock<std::mutex>& lock) {
        auto ahora = Clock::now();
        std::vector<std::unique_ptr<TConn>> cerrar;
        for (auto it = d.inactivas.begin(); it != d.inactivas.end();) {
            if (ahora - it->creada >= opciones_.Vida) {
                cerrar.push_back(std::move(it->conexion));
                it = d.inactivas.erase(it);
                --d.total;
            } else {
                ++it;
            }
        }
        if (cerrar.empty()) return;
        d.libre.notify_all();
        lock.unlock();
        cerrar.clear();
        lock.lock();
    }

    void Barre() {
        std::unique_lock lock(mutex_);
        while (!cerrado_) {
            barrido_.wait_for(lock, opciones_.Barrido);
            if (cerrado_) break;
            lock.unlock();
            for (auto& d : Destinos()) {
                std::unique_lock dl(d->mutex);
                QuitaCaducas(*d, dl);
            }
            lock.lock();
        }
    }

    std::shared_ptr<Comun> comun_;
    TPoolOpciones opciones_;
    std::mutex mutex_;
    std::condition_variable barrido_;
    std::map<std::string, std::shared_ptr<Destino>> destinos_;
    std::thread barredor_;
    bool cerrado_ = false;
};

}  // namespace brl::config
