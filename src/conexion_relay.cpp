// The internet link through the relay. Not built yet: it says so through the link state and
// waits, so the operator is never told a link is coming that is not.
#include "conexion_interna.hpp"

namespace vx::conexion {
namespace {

class EnlaceRelayPendiente final : public Enlace {
 public:
  using Enlace::Enlace;
  void arrancar() override {
    asio::co_spawn(ex, tarea(std::static_pointer_cast<EnlaceRelayPendiente>(shared_from_this())), asio::detached);
  }

 private:
  void cortar_io() override {}
  static asio::awaitable<void> tarea(std::shared_ptr<EnlaceRelayPendiente> self) {
    co_await self->estado_conectando();
    co_await self->estado_error("relay: el enlace por internet aún no está disponible");
    for (;;) {
      const FinEspera fin = co_await self->esperar(std::chrono::hours(24), false);
      if (fin == FinEspera::Cerrada) break;
    }
    co_await self->estado_desconectado(true);
  }
};

}  // namespace

Conexion Conexion::conectar_relay(std::string /*relay_id*/, std::string /*token*/, EmisorMensajes mensajes,
                                  EmisorEstados estados) {
  return Conexion(std::make_shared<EnlaceRelayPendiente>(std::move(mensajes), std::move(estados)));
}

}  // namespace vx::conexion
