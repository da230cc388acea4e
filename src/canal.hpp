// Bounded channel from the link threads to the GUI thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vx::canal {

// Senders on any thread; one receiver that never waits. A sender that finds it full is told so
// and may ask to be called back when room appears; a sender never blocks a thread.
template <class T>
class Canal {
 public:
  enum class Envio { Hecho, Lleno, SinReceptor, Cortado };

  explicit Canal(std::size_t capacidad) : capacidad_(capacidad) {}

  // Moves `v` in when there is room; leaves it untouched otherwise. With `corte`, nothing goes in
  // once the flag is set: it is read under the channel's lock, so whoever sets the flag and then
  // sends knows nothing of the cut sender lands after its own item.
  Envio intentar_enviar(T& v, const std::atomic<bool>* corte = nullptr) {
    std::shared_ptr<const std::function<void()>> llegada;
    {
      std::lock_guard lock(m_);
      if (corte && corte->load()) return Envio::Cortado;
      if (!receptor_vivo_) return Envio::SinReceptor;
      if (cola_.size() >= capacidad_) return Envio::Lleno;
      cola_.push_back(std::move(v));
      if (cola_.size() == 1) llegada = al_llegar_;
    }
    if (llegada && *llegada) (*llegada)();
    return Envio::Hecho;
  }

  // As intentar_enviar, but first takes out every waiting item `viejo` says `v` supersedes: `v`
  // goes in at the back (after what waited between them), and a full channel has room for it
  // when it replaced one. What was taken out is destroyed on the sender's thread, not the
  // receiver's.
  template <class F>
  Envio enviar_reemplazando(T& v, F viejo, const std::atomic<bool>* corte = nullptr) {
    std::shared_ptr<const std::function<void()>> llegada;
    std::vector<T> fuera;
    {
      std::lock_guard lock(m_);
      if (corte && corte->load()) return Envio::Cortado;
      if (!receptor_vivo_) return Envio::SinReceptor;
      for (auto it = cola_.begin(); it != cola_.end();) {
        if (viejo(*it)) {
          fuera.push_back(std::move(*it));
          it = cola_.erase(it);
        } else {
          ++it;
        }
      }
      if (cola_.size() >= capacidad_) return Envio::Lleno;
      cola_.push_back(std::move(v));
      if (cola_.size() == 1) llegada = al_llegar_;
      reemplazados_ += fuera.size();
    }
    if (llegada && *llegada) (*llegada)();
    return Envio::Hecho;
  }
  // How many items were replaced before the receiver took them.
  std::size_t reemplazados() const {
    std::lock_guard lock(m_);
    return reemplazados_;
  }

  // Registers a one-shot call for when room appears or the receiver goes. Returns false, without
  // registering, when there is room already (the caller should just try again).
  bool esperar_hueco(std::function<void()> f) {
    std::lock_guard lock(m_);
    if (cola_.size() < capacidad_ || !receptor_vivo_) return false;
    esperando_.push_back(std::move(f));
    return true;
  }

  std::optional<T> intentar_recibir() {
    std::vector<std::function<void()>> despertar;
    std::optional<T> v;
    {
      std::lock_guard lock(m_);
      if (cola_.empty()) return std::nullopt;
      v.emplace(std::move(cola_.front()));
      cola_.pop_front();
      despertar.swap(esperando_);
    }
    for (auto& f : despertar) f();
    return v;
  }

  // `f` runs on the sender's thread each time an item lands in an empty channel.
  void al_llegar(std::function<void()> f) {
    std::lock_guard lock(m_);
    al_llegar_ = std::make_shared<const std::function<void()>>(std::move(f));
  }

  void cerrar_receptor() {
    std::vector<std::function<void()>> despertar;
    {
      std::lock_guard lock(m_);
      receptor_vivo_ = false;
      cola_.clear();
      despertar.swap(esperando_);
    }
    for (auto& f : despertar) f();
  }

  std::size_t tamano() const {
    std::lock_guard lock(m_);
    return cola_.size();
  }

 private:
  mutable std::mutex m_;
  const std::size_t capacidad_;
  std::deque<T> cola_;
  bool receptor_vivo_ = true;
  std::vector<std::function<void()>> esperando_;
  std::shared_ptr<const std::function<void()>> al_llegar_;
  std::size_t reemplazados_ = 0;
};

// The sending end: cheap to copy, one copy per link.
template <class T>
class Emisor {
 public:
  Emisor() = default;
  explicit Emisor(std::shared_ptr<Canal<T>> c) : c_(std::move(c)) {}
  Canal<T>* operator->() const { return c_.get(); }
  explicit operator bool() const { return c_ != nullptr; }
  // Without waiting; a full channel or a missing receiver drops the item.
  bool intentar_enviar(T v) const { return c_ && c_->intentar_enviar(v) == Canal<T>::Envio::Hecho; }

 private:
  std::shared_ptr<Canal<T>> c_;
};

// The receiving end; when it goes, the channel drops what it holds and every later item.
template <class T>
class Receptor {
 public:
  Receptor() = default;
  explicit Receptor(std::shared_ptr<Canal<T>> c) : c_(std::move(c)) {}
  Receptor(Receptor&&) noexcept = default;
  Receptor& operator=(Receptor&& o) noexcept {
    if (this != &o) {
      cerrar();
      c_ = std::move(o.c_);
    }
    return *this;
  }
  Receptor(const Receptor&) = delete;
  Receptor& operator=(const Receptor&) = delete;
  ~Receptor() { cerrar(); }

  std::optional<T> intentar_recibir() { return c_ ? c_->intentar_recibir() : std::nullopt; }
  void al_llegar(std::function<void()> f) {
    if (c_) c_->al_llegar(std::move(f));
  }
  std::size_t tamano() const { return c_ ? c_->tamano() : 0; }
  std::size_t reemplazados() const { return c_ ? c_->reemplazados() : 0; }

 private:
  void cerrar() {
    if (c_) c_->cerrar_receptor();
    c_.reset();
  }
  std::shared_ptr<Canal<T>> c_;
};

template <class T>
std::pair<Emisor<T>, Receptor<T>> crear(std::size_t capacidad) {
  auto c = std::make_shared<Canal<T>>(capacidad);
  return {Emisor<T>(c), Receptor<T>(c)};
}

}  // namespace vx::canal
