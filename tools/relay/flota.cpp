// The fleet's connection to NATS.
#include "flota.hpp"

#include <unistd.h>

#include <vector>

namespace vx::relay {

std::optional<std::string> problema_tamano(std::int64_t max_payload, std::size_t max_mensaje) {
  const auto hace_falta = static_cast<std::int64_t>(max_mensaje) + kCabecerasFlota;
  if (max_payload >= hace_falta) return std::nullopt;
  return "el servidor NATS acepta mensajes de hasta " + std::to_string(max_payload) +
         " bytes (max_payload) y este relay necesita " + std::to_string(hace_falta) +
         " (max_mensaje = " + std::to_string(max_mensaje) + " más " + std::to_string(kCabecerasFlota) +
         " de cabeceras): suba max_payload en la configuración de nats-server o baje max_mensaje";
}

std::string instancia_por_defecto() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "relay");
  std::string r;
  for (const char* c = host; *c; ++c) r += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-') ? *c : '_';
  return r + "-" + std::to_string(::getpid());
}

std::variant<std::unique_ptr<Flota>, std::string> Flota::conectar(const ConfigRelay& cfg,
                                                                  std::function<void(std::string)> al_fallo) {
  std::unique_ptr<Flota> f(new Flota);
  f->max_mensaje_ = cfg.max_mensaje;
  f->al_fallo_ = std::move(al_fallo);
  const auto mal = [](const char* que, natsStatus s) { return std::string("NATS: ") + que + ": " + natsStatus_GetText(s); };
  if (natsStatus s = natsOptions_Create(&f->opciones_); s != NATS_OK) return mal("opciones", s);
  std::vector<std::string> servidores;
  for (std::size_t i = 0; i <= cfg.nats.size();) {
    const auto coma = std::min(cfg.nats.find(',', i), cfg.nats.size());
    std::string u = cfg.nats.substr(i, coma - i);
    u.erase(0, u.find_first_not_of(" \t"));
    u.erase(u.find_last_not_of(" \t") + 1);
    if (!u.empty()) servidores.push_back(u);
    i = coma + 1;
  }
  std::vector<const char*> urls;
  for (const auto& u : servidores) urls.push_back(u.c_str());
  natsOptions* o = f->opciones_;
  const std::string nombre = cfg.instancia.empty() ? instancia_por_defecto() : cfg.instancia;
  for (auto [que, s] : {
           std::pair{"servidores", natsOptions_SetServers(o, urls.data(), static_cast<int>(urls.size()))},
           std::pair{"nombre", natsOptions_SetName(o, nombre.c_str())},
           // The library's default gives up after 60 tries 2 s apart: a fleet waits however long.
           std::pair{"reconexión", natsOptions_SetMaxReconnect(o, -1)},
           // Its default notices a vanished server only after minutes.
           std::pair{"latido", natsOptions_SetPingInterval(o, 2000)},
           std::pair{"latidos sin respuesta", natsOptions_SetMaxPingsOut(o, 2)},
           std::pair{"arranque sin servidor", natsOptions_SetRetryOnFailedConnect(o, true, &Flota::al_conectar, f.get())},
           std::pair{"reconectado", natsOptions_SetReconnectedCB(o, &Flota::al_conectar, f.get())},
       })
    if (s != NATS_OK) return mal(que, s);
  if (!cfg.nats_ca.empty()) {
    if (natsStatus s = natsOptions_SetSecure(o, true); s != NATS_OK) return mal("TLS", s);
    if (natsStatus s = natsOptions_LoadCATrustedCertificates(o, cfg.nats_ca.c_str()); s != NATS_OK)
      return mal(("autoridad " + cfg.nats_ca).c_str(), s);
  }
  if (!cfg.nats_credenciales.empty())
    if (natsStatus s = natsOptions_SetUserCredentialsFromFiles(o, cfg.nats_credenciales.c_str(), nullptr); s != NATS_OK)
      return mal(("credenciales " + cfg.nats_credenciales).c_str(), s);
  const natsStatus s = natsConnection_Connect(&f->nc_, o);
  if (s != NATS_OK && s != NATS_NOT_YET_CONNECTED) return mal("conexión", s);
  // Reached now: checked before the relay listens. Reached later: the callback checks.
  if (s == NATS_OK)
    if (auto p = problema_tamano(natsConnection_GetMaxPayload(f->nc_), f->max_mensaje_)) return *p;
  return f;
}

void Flota::al_conectar(natsConnection* nc, void* yo) {
  auto* f = static_cast<Flota*>(yo);
  if (auto p = problema_tamano(natsConnection_GetMaxPayload(nc), f->max_mensaje_); p && f->al_fallo_) f->al_fallo_(*p);
}

bool Flota::conectada() const { return nc_ && natsConnection_Status(nc_) == NATS_CONN_STATUS_CONNECTED; }

Flota::~Flota() {
  if (nc_) natsConnection_Destroy(nc_);
  if (opciones_) natsOptions_Destroy(opciones_);
}

}  // namespace vx::relay
