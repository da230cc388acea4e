// The fleet: the NATS connection, the leases on players' IDs and the pairs across relays.
//
// Messages on a relay's own subject (its pairs' traffic):
//   "M <pair> <n>\n<frame>"  the n-th frame for that pair (n from 1, no gaps)
//   "C <pair> <code>"        the other end closed
//   "L <pair>"               the other end is there
// Requests on a player's subject, answered by the relay that holds it:
//   "abrir <subject> <pair>" -> "ok <pair> <subject>" | "ocupado" | "nadie"
//   "sondear"                -> "vivo" | "libre"
#include "flota.hpp"

#include <unistd.h>

#include <boost/asio/detached.hpp>
#include <charconv>
#include <cstring>
#include <random>

#include "marcos_relay.hpp"

namespace vx::relay {

using namespace std::chrono_literals;

namespace {

const std::string kPrefijoJugador = "vx.jugador.";
const std::string kPrefijoRelay = "vx.relay.";
// The other relay asks its player, which has kPlazoSonda (5 s) to answer.
constexpr std::int64_t kPlazoPreguntaMs = 7000;
constexpr std::int64_t kPlazoAperturaMs = 5000;

// "a b" after a one-letter kind: the numbers of a message on a relay's subject.
bool numeros(std::string_view t, std::uint64_t& a, std::uint64_t* b) {
  const char* p = t.data();
  const char* fin = p + t.size();
  auto r = std::from_chars(p, fin, a);
  if (r.ec != std::errc()) return false;
  if (!b) return r.ptr == fin;
  if (r.ptr == fin || *r.ptr != ' ') return false;
  r = std::from_chars(r.ptr + 1, fin, *b);
  return r.ec == std::errc() && r.ptr == fin;
}

std::string estado_nats(natsStatus s) { return natsStatus_GetText(s); }

}  // namespace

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

Flota::Flota(asio::io_context& io) : io_(io), reloj_(io) {}

// Takes a named callable: g++ 12 destroys a temporary with a destructor twice when it sits in a
// co_await expression.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> Flota::en_hilo(asio::thread_pool& hilos, F& f) {
  using R = std::invoke_result_t<F&>;
  return asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
      [this, &hilos](auto h, F trabajo) {
        auto ex = asio::get_associated_executor(h, io_.get_executor());
        // The loop keeps running until the answer is back.
        asio::post(hilos,
                   [ex, trabajo = std::move(trabajo), h = std::move(h), guarda = asio::make_work_guard(ex)]() mutable {
                     R r = trabajo();
                     asio::post(ex, [h = std::move(h), r = std::move(r)]() mutable { std::move(h)(std::move(r)); });
                   });
      },
      asio::use_awaitable, F(f));
}

std::variant<std::unique_ptr<Flota>, std::string> Flota::conectar(asio::io_context& io, const ConfigRelay& cfg,
                                                                  std::function<void(std::string)> al_fallo) {
  std::unique_ptr<Flota> f(new Flota(io));
  f->max_mensaje_ = cfg.max_mensaje;
  f->tope_cruce_ = 2 * cfg.en_espera_max();
  f->replicas_ = cfg.nats_replicas;
  f->al_fallo_ = std::move(al_fallo);
  f->nombre_ = cfg.instancia.empty() ? instancia_por_defecto() : cfg.instancia;
  // A nonce keeps two relays given the same name by mistake from reading each other's pairs.
  std::random_device azar;
  char nonce[17];
  std::snprintf(nonce, sizeof nonce, "%08x%08x", azar(), azar());
  f->sujeto_ = kPrefijoRelay + f->nombre_ + "." + nonce;
  const auto mal = [](const char* que, natsStatus s) { return std::string("NATS: ") + que + ": " + estado_nats(s); };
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
  Flota* yo = f.get();
  for (auto [que, s] : {
           std::pair{"servidores", natsOptions_SetServers(o, urls.data(), static_cast<int>(urls.size()))},
           std::pair{"nombre", natsOptions_SetName(o, f->nombre_.c_str())},
           // The library's default gives up after 60 tries 2 s apart: a fleet waits however long.
           std::pair{"reconexión", natsOptions_SetMaxReconnect(o, -1)},
           // Its default notices a vanished server only after minutes.
           std::pair{"latido", natsOptions_SetPingInterval(o, 2000)},
           std::pair{"latidos sin respuesta", natsOptions_SetMaxPingsOut(o, 2)},
           std::pair{"arranque sin servidor", natsOptions_SetRetryOnFailedConnect(o, true, &Flota::al_conectar, yo)},
           std::pair{"reconectado", natsOptions_SetReconnectedCB(o, &Flota::al_conectar, yo)},
           std::pair{"desconectado", natsOptions_SetDisconnectedCB(o, &Flota::al_caer, yo)},
           std::pair{"errores", natsOptions_SetErrorHandler(o, &Flota::al_error, yo)},
           // One delivery thread for every subscription, rather than one thread per player.
           std::pair{"entrega", natsOptions_UseGlobalMessageDelivery(o, true)},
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
  // The relay's own subject; the library subscribes again after every reconnect.
  if (natsStatus b = natsConnection_Subscribe(&f->buzon_, f->nc_, f->sujeto_.c_str(), &Flota::al_buzon, yo); b != NATS_OK)
    return mal("suscripción", b);
  f->seguir_fin(f->buzon_);
  // The loop takes each message at once; what the library holds for it stays small. Past this
  // it drops messages: the sequence numbers and the error handler close the pairs they touch.
  natsSubscription_SetPendingLimits(f->buzon_, -1, 256 << 20);
  return f;
}

void Flota::atar(AnteFlota a) {
  relay_ = std::move(a);
  asio::co_spawn(io_, ciclo(), avisar_de_fallos("flota"));
}

bool Flota::conectada() const { return nc_ && natsConnection_Status(nc_) == NATS_CONN_STATUS_CONNECTED; }

// --- Library threads: hand everything to the loop.

void Flota::al_conectar(natsConnection* nc, void* yo) {
  auto* f = static_cast<Flota*>(yo);
  if (auto p = problema_tamano(natsConnection_GetMaxPayload(nc), f->max_mensaje_); p && f->al_fallo_) f->al_fallo_(*p);
  asio::post(f->io_, [f] { registro("flota: conectado a NATS como " + f->nombre_); });
}

void Flota::al_caer(natsConnection*, void* yo) {
  auto* f = static_cast<Flota*>(yo);
  asio::post(f->io_, [f] {
    if (f->detenida_) return;
    registro("flota: NATS no responde; se sigue intentando");
    f->cerrar_cruces("sin enlace con la flota (NATS)");
  });
}

void Flota::al_error(natsConnection*, natsSubscription* sub, natsStatus s, void* yo) {
  auto* f = static_cast<Flota*>(yo);
  asio::post(f->io_, [f, sub, s] {
    if (f->detenida_) return;
    registro("flota: NATS: " + estado_nats(s));
    // Messages for this relay's pairs were dropped: every pair may have lost one.
    if (sub && sub == f->buzon_ && s == NATS_SLOW_CONSUMER) f->cerrar_cruces("mensajes perdidos entre relays");
  });
}

void Flota::al_buzon(natsConnection*, natsSubscription*, natsMsg* m, void* yo) {
  auto* f = static_cast<Flota*>(yo);
  std::string d(natsMsg_GetData(m), static_cast<std::size_t>(natsMsg_GetDataLength(m)));
  natsMsg_Destroy(m);
  asio::post(f->io_, [f, d = std::move(d)] { f->recibir(d); });
}

void Flota::seguir_fin(natsSubscription* sub) {
  if (natsSubscription_SetOnCompleteCB(sub, &Flota::al_terminar, this) != NATS_OK) return;
  std::lock_guard l(mx_fin_);
  ++suscripciones_;
}

void Flota::al_terminar(void* yo) {
  auto* f = static_cast<Flota*>(yo);
  std::lock_guard l(f->mx_fin_);
  --f->suscripciones_;
  f->fin_.notify_all();
}

void Flota::al_pedido(natsConnection*, natsSubscription*, natsMsg* m, void* yo) {
  auto* f = static_cast<Flota*>(yo);
  std::string sujeto = natsMsg_GetSubject(m);
  std::string respuesta = natsMsg_GetReply(m) ? natsMsg_GetReply(m) : "";
  std::string d(natsMsg_GetData(m), static_cast<std::size_t>(natsMsg_GetDataLength(m)));
  natsMsg_Destroy(m);
  if (sujeto.rfind(kPrefijoJugador, 0) != 0) return;
  asio::post(f->io_, [f, id = sujeto.substr(kPrefijoJugador.size()), respuesta = std::move(respuesta), d = std::move(d)] {
    f->pedido(id, respuesta, d);
  });
}

// --- The fleet's threads: calls that wait for the server.

// The registrations' store, created by the first relay that needs it. Its key-value API is
// marked experimental in the 3.4 client: create-if-absent, update on a revision and get are
// what the leases rely on.
kvStore* Flota::cubo() {
  std::lock_guard l(mx_kv_);
  if (kv_) return kv_;
  if (!conectada()) return nullptr;
  if (!js_ && natsConnection_JetStream(&js_, nc_, nullptr) != NATS_OK) return nullptr;
  kvConfig c;
  kvConfig_Init(&c);
  c.Bucket = kCubo;
  c.History = 1;
  c.TTL = std::chrono::duration_cast<std::chrono::nanoseconds>(kArriendo).count();
  c.Replicas = replicas_;
  c.MaxValueSize = 256;
  if (js_CreateKeyValue(&kv_, js_, &c) != NATS_OK) {
    kv_ = nullptr;
    // Made elsewhere with other settings: use it as it is.
    if (natsStatus s = js_KeyValue(&kv_, js_, kCubo); s != NATS_OK) {
      kv_ = nullptr;
      natsStatus e = NATS_OK;
      const char* t = nats_GetLastError(&e);
      const std::string texto =
          std::string("flota: el almacén de registros no está disponible (¿JetStream activo en nats-server?): ") +
          (t ? t : estado_nats(s).c_str());
      asio::post(io_, [texto] { registro(texto); });
    }
  }
  return kv_;
}

Flota::Creado Flota::crear(const std::string& id) {
  Creado r;
  kvStore* kv = cubo();
  if (!kv) {
    r.s = NATS_NOT_YET_CONNECTED;
    return r;
  }
  r.s = kvStore_Create(&r.rev, kv, id.c_str(), sujeto_.data(), static_cast<int>(sujeto_.size()));
  if (r.s == NATS_OK) return r;
  kvEntry* e = nullptr;
  if (kvStore_Get(&e, kv, id.c_str()) == NATS_OK) {
    r.dueno = kvEntry_ValueString(e);
    r.rev = kvEntry_Revision(e);
    kvEntry_Destroy(e);
  }
  return r;
}

// Gives a lease back only while it is still ours: the 3.4 client's delete cannot check the
// revision, so the delete marker is published with the expected last sequence.
void Flota::borrar(const std::string& id, std::uint64_t rev) {
  // Away from NATS it would wait for nothing (and a stop would wait for every one); the lease
  // lapses by itself, or this relay takes it again on its revision.
  if (!conectada() || !cubo()) return;
  const std::string sujeto = std::string("$KV.") + kCubo + "." + id;
  natsMsg* m = nullptr;
  if (natsMsg_Create(&m, sujeto.c_str(), nullptr, nullptr, 0) != NATS_OK) return;
  natsMsgHeader_Set(m, "KV-Operation", "DEL");
  jsPubOptions o;
  jsPubOptions_Init(&o);
  o.ExpectLastSubjectSeq = rev;
  o.MaxWait = 3000;
  jsPubAck* ack = nullptr;
  jsErrCode err{};
  js_PublishMsg(&ack, js_, m, &o, &err);
  if (ack) jsPubAck_Destroy(ack);
  natsMsg_Destroy(m);
}

std::pair<natsStatus, std::string> Flota::pedir(const std::string& sujeto, const std::string& datos, std::int64_t ms) {
  natsMsg* r = nullptr;
  const natsStatus s = natsConnection_Request(&r, nc_, sujeto.c_str(), datos.data(), static_cast<int>(datos.size()), ms);
  std::string t;
  if (r) {
    t.assign(natsMsg_GetData(r), static_cast<std::size_t>(natsMsg_GetDataLength(r)));
    natsMsg_Destroy(r);
  }
  return {s, t};
}

// --- The loop.

asio::awaitable<Flota::Reclamo> Flota::reclamar(std::shared_ptr<Conexion> j, std::string id) {
  if (!conectada()) co_return Reclamo::sin_flota;
  bool preguntado = false;
  Creado r;
  for (int intento = 0;; ++intento) {
    auto creacion = [this, id] { return crear(id); };
    r = co_await en_hilo(obras_, creacion);
    if (r.s == NATS_OK) break;
    if (j->terminando()) co_return Reclamo::ocupado;
    // No store, no answer: nothing can be claimed now. A refusal with no holder: it was just freed.
    if (r.dueno.empty() && (r.s != NATS_ERR || !conectada())) co_return Reclamo::sin_flota;
    if (intento >= 10) co_return Reclamo::ocupado;
    if (r.dueno == sujeto_ && !arriendos_.count(id)) {
      // Ours, and no player of ours holds it (its give-back was lost in an outage, or is under
      // way): taken again on its revision, which only one can do.
      auto retoma = [this, id, rev = r.rev] {
        std::uint64_t nueva = 0;
        kvStore* kv = cubo();
        const natsStatus e =
            kv ? kvStore_Update(&nueva, kv, id.c_str(), sujeto_.data(), static_cast<int>(sujeto_.size()), rev)
               : NATS_NOT_YET_CONNECTED;
        return std::pair{e, nueva};
      };
      const auto [s, rev] = co_await en_hilo(obras_, retoma);
      if (s == NATS_OK) {
        r.rev = rev;
        break;
      }
    }
    if (!r.dueno.empty() && r.dueno != sujeto_ && !preguntado) {
      // Held on another relay: it keeps the ID if its player answers a ping.
      preguntado = true;
      auto pregunta = [this, id] { return pedir(kPrefijoJugador + id, "sondear", kPlazoPreguntaMs); };
      const auto [s, t] = co_await en_hilo(obras_, pregunta);
      if (j->terminando()) co_return Reclamo::ocupado;
      if (s == NATS_OK && t == "libre") continue;
      co_return Reclamo::ocupado;
    }
    // Being given back (by this relay, or by the other after its player failed the ping).
    asio::steady_timer pausa(io_, 200ms);
    co_await pausa.async_wait(asio::as_tuple(asio::use_awaitable));
    if (j->terminando()) co_return Reclamo::ocupado;
  }
  natsSubscription* sub = nullptr;
  if (j->terminando() ||
      natsConnection_Subscribe(&sub, nc_, (kPrefijoJugador + id).c_str(), &Flota::al_pedido, this) != NATS_OK) {
    asio::post(arriendos_hilo_, [this, id, rev = r.rev, g = asio::make_work_guard(io_)] { borrar(id, rev); });
    co_return j->terminando() ? Reclamo::ocupado : Reclamo::sin_flota;
  }
  seguir_fin(sub);
  arriendos_[id] = Arriendo{r.rev, j, j.get(), sub};
  // "registrado" only once every relay can reach the player.
  auto vaciado = [this] { return natsConnection_FlushTimeout(nc_, 3000); };
  const natsStatus f = co_await en_hilo(obras_, vaciado);
  const auto a = arriendos_.find(id);
  if (a == arriendos_.end() || a->second.quien != j.get()) co_return Reclamo::ocupado;  // it left meanwhile
  if (f != NATS_OK || j->terminando()) {
    devolver(id);
    co_return j->terminando() ? Reclamo::ocupado : Reclamo::sin_flota;
  }
  co_return Reclamo::tuyo;
}

asio::awaitable<Flota::Apertura> Flota::abrir(std::shared_ptr<Conexion> c, std::string id) {
  if (!conectada()) co_return Apertura::sin_flota;
  const auto n = siguiente_++;
  cruces_[n] = Cruce{c, {}, 0, 0, 0, Reloj::now(), false, {}};
  c->cruce = n;
  const std::string pregunta = "abrir " + sujeto_ + " " + std::to_string(n);
  auto apertura = [this, id, pregunta] { return pedir(kPrefijoJugador + id, pregunta, kPlazoAperturaMs); };
  const auto [s, t] = co_await en_hilo(obras_, apertura);
  // "ok <pair> <subject>"
  std::uint64_t suyo = 0;
  std::string destino;
  if (s == NATS_OK && t.rfind("ok ", 0) == 0) {
    const auto sp = t.find(' ', 3);
    if (sp != std::string::npos && numeros(std::string_view(t).substr(3, sp - 3), suyo, nullptr)) destino = t.substr(sp + 1);
    if (destino.rfind(kPrefijoRelay, 0) != 0 || destino.find_first_of(" *>") != std::string::npos) destino.clear();
  }
  const auto it = cruces_.find(n);
  if (it == cruces_.end() || c->terminando()) {
    // Closed while the other relay answered: it hears so.
    if (!destino.empty()) publicar(destino, "C " + std::to_string(suyo) + " 1001");
    if (it != cruces_.end()) cruces_.erase(it);
    c->cruce = 0;
    co_return Apertura::sin_flota;
  }
  if (destino.empty()) {
    cruces_.erase(it);
    c->cruce = 0;
    if (s == NATS_NO_RESPONDERS || (s == NATS_OK && t == "nadie")) co_return Apertura::nadie;
    if (s == NATS_OK && t == "ocupado") co_return Apertura::ocupado;
    registro(c->nombre + ": flota: el relay del player ID=" + id + " no contesta: " + estado_nats(s));
    co_return Apertura::sin_flota;
  }
  auto& x = it->second;
  x.destino = destino;
  x.suyo = suyo;
  x.abierto = true;
  x.oido = Reloj::now();
  c->enviar(kConectado);
  for (auto& m : x.antes) c->enviar(std::move(m));
  x.antes.clear();
  co_return Apertura::hecha;
}

void Flota::publicar(const std::string& sujeto, const std::string& datos) {
  natsConnection_Publish(nc_, sujeto.c_str(), datos.data(), static_cast<int>(datos.size()));
}

void Flota::enviar(Conexion& c, std::string_view texto) {
  const auto it = cruces_.find(c.cruce);
  if (it == cruces_.end() || !it->second.abierto) return;
  auto& x = it->second;
  // Published while disconnected, a frame would wait in the library and go after the reconnect,
  // to a pair that is gone by then.
  if (!conectada()) return cerrar_cruce(c.cruce, 1001, false, "sin enlace con la flota (NATS)");
  std::string m = "M " + std::to_string(x.suyo) + " " + std::to_string(++x.enviados) + "\n";
  m.append(texto);
  if (natsStatus s = natsConnection_Publish(nc_, x.destino.c_str(), m.data(), static_cast<int>(m.size())); s != NATS_OK)
    cerrar_cruce(c.cruce, 1011, false, "no se pudo pasar un mensaje al otro relay: " + estado_nats(s));
}

void Flota::recibir(const std::string& datos) {
  if (datos.size() < 3 || datos[1] != ' ') return;
  const char tipo = datos[0];
  const auto salto = tipo == 'M' ? datos.find('\n') : datos.size();
  if (salto == std::string::npos) return;
  const std::string_view cab = std::string_view(datos).substr(2, salto - 2);
  std::uint64_t n = 0, v = 0;
  if (!numeros(cab, n, tipo == 'L' ? nullptr : &v)) return;
  const auto it = cruces_.find(n);
  if (it == cruces_.end()) return;  // a pair that has ended here
  auto& x = it->second;
  x.oido = Reloj::now();
  if (tipo == 'L') return;
  if (tipo == 'C') {
    auto l = x.local.lock();
    cruces_.erase(it);
    if (l) {
      l->cruce = 0;
      registro(l->nombre + ": el otro extremo se fue en otro relay (" + std::to_string(v) + ")");
      l->cerrar();
    }
    return;
  }
  if (tipo != 'M') return;
  if (v != x.recibidos + 1)
    return cerrar_cruce(n, 1011, true,
                        "se perdió el mensaje " + std::to_string(x.recibidos + 1) + " que venía de otro relay");
  x.recibidos = v;
  std::string marco = datos.substr(salto + 1);
  auto l = x.local.lock();
  if (!l || l->terminando()) return;
  // No back-pressure reaches the other relay: a side that does not take what comes is closed
  // rather than let its queue grow.
  if (l->en_espera() > tope_cruce_) return cerrar_cruce(n, 1011, true, "atascado: no toma lo que llega de otro relay");
  if (!x.abierto) x.antes.push_back(std::move(marco));
  else l->enviar(std::move(marco));
}

void Flota::pedido(const std::string& id, const std::string& respuesta, const std::string& datos) {
  if (respuesta.empty() || detenida_) return;
  const auto j = relay_.jugador ? relay_.jugador(id) : nullptr;
  const auto a = arriendos_.find(id);
  const bool nuestro = j && !j->terminando() && a != arriendos_.end() && a->second.quien == j.get();
  if (datos == "sondear") {
    if (!nuestro) publicar(respuesta, "libre");
    else if (j->sondeando) publicar(respuesta, "vivo");
    else asio::co_spawn(io_, probar(j, respuesta), avisar_de_fallos("flota"));
    return;
  }
  // "abrir <subject> <pair>"
  if (datos.rfind("abrir ", 0) != 0) return;
  const auto sp = datos.rfind(' ');
  const std::string destino = datos.substr(6, sp - 6);
  std::uint64_t suyo = 0;
  if (sp <= 6 || destino.rfind(kPrefijoRelay, 0) != 0 || destino.find_first_of(" *>") != std::string::npos ||
      !numeros(std::string_view(datos).substr(sp + 1), suyo, nullptr))
    return;
  if (!nuestro) return publicar(respuesta, "nadie");
  if (!j->par.expired() || j->cruce) return publicar(respuesta, "ocupado");
  const auto n = siguiente_++;
  cruces_[n] = Cruce{j, destino, suyo, 0, 0, Reloj::now(), true, {}};
  j->cruce = n;
  publicar(respuesta, "ok " + std::to_string(n) + " " + sujeto_);
  registro(j->nombre + ": player ID=" + id + " enlazado con un cliente en otro relay");
}

asio::awaitable<void> Flota::probar(std::shared_ptr<Conexion> j, std::string respuesta) {
  const bool vivo = co_await relay_.sondear(j);
  if (!vivo && !j->terminando()) {
    registro(j->nombre + ": el player con ID=" + j->id + " no contesta: se corta y su ID pasa a otro relay");
    j->cortar();
  }
  if (!detenida_) publicar(respuesta, vivo ? "vivo" : "libre");
}

void Flota::cerrar_cruce(std::uint64_t n, int codigo, bool avisar, const std::string& por_que) {
  const auto it = cruces_.find(n);
  if (it == cruces_.end()) return;
  Cruce x = std::move(it->second);
  cruces_.erase(it);
  if (avisar && x.abierto && conectada()) publicar(x.destino, "C " + std::to_string(x.suyo) + " " + std::to_string(codigo));
  auto l = x.local.lock();
  if (!l) return;
  l->cruce = 0;
  if (por_que.empty()) return;
  registro(l->nombre + ": " + por_que + ": se cierra");
  l->cerrar();
}

void Flota::cerrar_cruces(const std::string& por_que) {
  if (cruces_.empty()) return;
  std::vector<std::uint64_t> todos;
  for (const auto& [n, x] : cruces_) todos.push_back(n);
  registro("flota: se cierran " + std::to_string(todos.size()) + " pares entre relays: " + por_que);
  for (auto n : todos) cerrar_cruce(n, 1001, false, por_que);
}

void Flota::dejar(Conexion& c, int codigo) {
  if (c.cruce) cerrar_cruce(std::exchange(c.cruce, 0), codigo, true, "");
  if (const auto a = arriendos_.find(c.id); a != arriendos_.end() && a->second.quien == &c) devolver(c.id);
}

void Flota::devolver(const std::string& id) {
  const auto a = arriendos_.find(id);
  if (a == arriendos_.end()) return;
  const auto rev = a->second.rev;
  if (a->second.sub) natsSubscription_Destroy(a->second.sub);  // unsubscribes
  arriendos_.erase(a);
  asio::post(arriendos_hilo_, [this, id, rev, g = asio::make_work_guard(io_)] { borrar(id, rev); });
}

asio::awaitable<void> Flota::ciclo() {
  while (!detenida_) {
    reloj_.expires_after(kLatido);
    co_await reloj_.async_wait(asio::as_tuple(asio::use_awaitable));
    if (detenida_) break;
    const auto ahora = Reloj::now();
    std::vector<std::uint64_t> mudos;
    for (const auto& [n, x] : cruces_) {
      if (!x.abierto) continue;
      if (ahora - x.oido > kSilencioCruce) mudos.push_back(n);
      else if (conectada()) publicar(x.destino, "L " + std::to_string(x.suyo));
    }
    for (auto n : mudos)
      cerrar_cruce(n, 1001, true, "el otro relay no da señales en " + std::to_string(kSilencioCruce.count()) + " s");
    if (++latidos_ % kLatidosPorRenovacion == 0 && !renovando_ && !arriendos_.empty())
      asio::co_spawn(io_, renovar(), avisar_de_fallos("flota"));
  }
}

// Every lease, updated on its last revision. One the store refuses (gone after an outage longer
// than its age, or taken) closes its player at once: never two holders. One that could not be
// tried (NATS away) is tried again next time.
asio::awaitable<void> Flota::renovar() {
  renovando_ = true;
  std::vector<std::pair<std::string, std::uint64_t>> lista;
  for (const auto& [id, a] : arriendos_) lista.emplace_back(id, a.rev);
  struct Hecho {
    natsStatus s = NATS_NOT_YET_CONNECTED;
    std::uint64_t rev = 0;
    bool negado = false;  // the store refused the revision: the lease is not ours any more
  };
  auto renovacion = [this, &lista] {
    std::vector<Hecho> v(lista.size());
    kvStore* kv = cubo();
    for (std::size_t i = 0; kv && i < lista.size() && conectada(); ++i) {
      auto& h = v[i];
      h.s = kvStore_Update(&h.rev, kv, lista[i].first.c_str(), sujeto_.data(), static_cast<int>(sujeto_.size()),
                           lista[i].second);
      if (h.s == NATS_ERR) {
        // Other errors (JetStream away, out of resources) are tried again next time.
        natsStatus ultimo = NATS_OK;
        const char* t = nats_GetLastError(&ultimo);
        h.negado = t && std::strstr(t, "wrong last sequence");
      }
      if (h.s == NATS_TIMEOUT) break;  // the rest would wait as long
    }
    return v;
  };
  const auto hechos = co_await en_hilo(arriendos_hilo_, renovacion);
  renovando_ = false;
  for (std::size_t i = 0; i < lista.size(); ++i) {
    const auto a = arriendos_.find(lista[i].first);
    if (a == arriendos_.end() || a->second.rev != lista[i].second) continue;
    const auto& h = hechos[i];
    if (h.s == NATS_OK) {
      a->second.rev = h.rev;
      continue;
    }
    if (!h.negado) continue;
    auto j = a->second.jugador.lock();
    if (a->second.sub) natsSubscription_Destroy(a->second.sub);
    arriendos_.erase(a);
    if (j && !j->terminando()) {
      registro(j->nombre + ": el registro del ID=" + lista[i].first +
               " en la flota ya no es de este relay: se cierra el player");
      j->cerrar();
    }
  }
}

void Flota::detener() {
  detenida_ = true;
  reloj_.cancel();
}

Flota::~Flota() {
  detenida_ = true;
  obras_.join();
  arriendos_hilo_.join();
  for (auto& [id, a] : arriendos_)
    if (a.sub) natsSubscription_Destroy(a.sub);
  if (buzon_) natsSubscription_Destroy(buzon_);
  // A closed subscription's last word goes through the library's delivery thread, which hands it
  // to the library's collector; closed before that, the collector may already be gone and the
  // message is never freed. Wait (a little) for every subscription to be let go of.
  {
    std::unique_lock l(mx_fin_);
    fin_.wait_for(l, 2s, [this] { return suscripciones_ == 0; });
  }
  if (kv_) kvStore_Destroy(kv_);
  if (js_) jsCtx_Destroy(js_);
  if (nc_) {
    natsConnection_Close(nc_);
    natsConnection_Destroy(nc_);
  }
  if (opciones_) natsOptions_Destroy(opciones_);
  // The library's threads end before the process does.
  nats_CloseAndWait(2000);
}

}  // namespace vx::relay
