// Accepting, registering, pairing, forwarding, and the relay's stop.
#include "servidor.hpp"

#include <boost/beast/http.hpp>
#include <cerrno>

namespace vx::relay {

namespace http = beast::http;
using namespace std::chrono_literals;

namespace {

// Before a peer has proved anything it gets this much: a registration or a connect is a few
// hundred bytes.
constexpr std::size_t kMaxPrimerMensaje = 4 * 1024;
// A player whose ID is claimed again with its key has this long to answer a ping.
constexpr auto kPlazoSonda = 5s;
// SIGTERM waits this long for the goodbyes, then cuts what is left.
constexpr auto kPlazoDetencion = 3s;
// How often the deadlines of every connection are looked at.
constexpr auto kRevision = 250ms;

}  // namespace

std::shared_ptr<ssl::context> contexto_tls(const ConfigRelay& c) {
  auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
  tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                   ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  tls->use_certificate_chain_file(c.certificado);
  tls->use_private_key_file(c.clave_privada, ssl::context::pem);
  // An idle connection gives its TLS buffers back: thousands of them wait most of the time.
  SSL_CTX_set_mode(tls->native_handle(), SSL_MODE_RELEASE_BUFFERS);
  // A client may not make the relay redo the handshake (it costs the relay far more than the client).
  SSL_CTX_set_options(tls->native_handle(), SSL_OP_NO_RENEGOTIATION);
  return tls;
}

Relay::Relay(asio::io_context& io, ConfigRelay cfg, std::shared_ptr<ssl::context> tls, Claves claves)
    : io_(io),
      cfg_(std::move(cfg)),
      tls_(std::move(tls)),
      claves_(std::move(claves)),
      cupos_(cfg_.max_conexiones, cfg_.max_por_direccion),
      intentos_(cfg_.intentos_por_minuto),
      acc_(io),
      pausa_aceptar_(io),
      revision_(io),
      gracia_(io) {}

std::uint16_t Relay::escuchar() {
  const tcp::endpoint ep(asio::ip::make_address(cfg_.escuchar), cfg_.puerto);
  acc_.open(ep.protocol());
  acc_.set_option(tcp::acceptor::reuse_address(true));
  // Several relay processes on one port: the kernel spreads the connections over them.
  if (cfg_.reutilizar_puerto) acc_.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true));
  acc_.bind(ep);
  acc_.listen(asio::socket_base::max_listen_connections);
  const auto puerto = acc_.local_endpoint().port();
  aceptando_ = true;
  asio::co_spawn(io_, aceptar(), avisar_de_fallos("accept"));
  asio::co_spawn(io_, vigilar(), avisar_de_fallos("plazos"));
  return puerto;
}

// SIGHUP: the certificate, its key and the player key file read again; connections stay.
void Relay::recargar() {
  try {
    tls_ = contexto_tls(cfg_);
    registro("recarga: certificado y clave privada leídos de nuevo");
  } catch (const std::exception& e) {
    registro(std::string("recarga: el certificado o la clave no sirven, se siguen usando los anteriores: ") + e.what());
  }
  auto c = cargar_claves(cfg_.players);
  if (auto* claves = std::get_if<Claves>(&c)) {
    claves_ = std::move(*claves);
    registro("recarga: " + std::to_string(claves_.size()) + " players en " + cfg_.players);
  } else {
    registro("recarga: se siguen usando los players anteriores: " + std::get<std::string>(c));
  }
}

// SIGUSR1: one line with what the relay holds.
void Relay::estado() const {
  std::size_t pares = 0, bytes = 0, players = 0;
  for (const auto* c : abiertas_) {
    if (c->papel == Conexion::Papel::cliente && !c->par.expired()) ++pares;
    bytes += c->en_espera();
  }
  for (const auto& [id, j] : jugadores_) players += !j.expired();
  registro("estado: " + std::to_string(abiertas_.size()) + " conexiones, " + std::to_string(vivas_) + " en memoria, " +
           std::to_string(players) + " players, " + std::to_string(pares) + " pares, " + std::to_string(bytes) +
           " bytes en espera" +
           (flota_ ? ", " + std::to_string(flota_->cruces()) + " pares entre relays, " +
                         std::to_string(flota_->arriendos()) + " IDs en la flota"
                   : std::string()));
}

// SIGTERM: no new connections; every WebSocket gets a close frame; what has not gone after
// kPlazoDetencion is cut. Calls `listo` once every connection's task has ended, so nothing
// pending refers to the relay any more.
void Relay::detener(std::function<void()> listo) {
  if (deteniendo_) return;
  deteniendo_ = true;
  listo_ = std::move(listo);
  boost::system::error_code e;
  acc_.close(e);
  pausa_aceptar_.cancel();
  registro("deteniendo: " + std::to_string(abiertas_.size()) + " conexiones por cerrar");
  // A connection with an open WebSocket says goodbye, even before its first frame; one still in
  // TLS or in its upgrade has nothing to say it with and is cut (cerrar does that by itself).
  for (auto* c : abiertas_) c->cerrar();
  gracia_.expires_after(kPlazoDetencion);
  gracia_.async_wait([this](boost::system::error_code ec) {
    if (ec || terminado_) return;
    registro("deteniendo: se cortan " + std::to_string(abiertas_.size()) + " conexiones que no se despidieron");
    for (auto* c : abiertas_) c->cortar();
  });
  comprobar_fin();
}

// A player leaves the table as soon as it starts to go; a pair across relays ends with it.
void Relay::retirar(Conexion& c) {
  if (flota_) flota_->dejar(c, c.ws().reason().code);
  if (c.papel != Conexion::Papel::player) return;
  if (const auto j = jugadores_.find(c.id); j != jugadores_.end() && j->second.lock().get() == &c) jugadores_.erase(j);
}

void Relay::unir(Flota* f) {
  flota_ = f;
  f->atar({[this](const std::string& id) { return jugador_de(id); },
           [this](std::shared_ptr<Conexion> j) { return sondear(std::move(j)); }});
}

void Relay::comprobar_fin() {
  if (!deteniendo_ || terminado_ || aceptando_ || !abiertas_.empty()) return;
  terminado_ = true;
  if (flota_) flota_->detener();
  gracia_.cancel();
  revision_.cancel();
  if (auto f = std::exchange(listo_, nullptr)) f();
}

std::shared_ptr<Conexion> Relay::jugador_de(const std::string& id) {
  const auto j = jugadores_.find(id);
  return j == jugadores_.end() ? nullptr : j->second.lock();
}

asio::awaitable<void> Relay::aceptar() {
  auto pausa = 0ms;
  std::optional<Reloj::time_point> avisado;
  std::size_t callados = 0;
  for (;;) {
    auto [ec, s] = co_await acc_.async_accept(asio::as_tuple(asio::use_awaitable));
    if (deteniendo_) break;
    if (ec) {
      // Out of descriptors (or memory) the same error comes back at once: wait, growing the
      // pause, and say so once in a while rather than at every try.
      const bool sin_recursos = ec == asio::error::no_descriptors || ec.value() == ENFILE ||
                                ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
      const auto ahora = Reloj::now();
      if (!avisado || ahora - *avisado >= 10s) {
        registro("accept: " + ec.message() +
                 (sin_recursos ? ": sin descriptores libres, se espera antes de aceptar más" : "") +
                 (callados ? " (" + std::to_string(callados) + " veces más desde el último aviso)" : ""));
        avisado = ahora;
        callados = 0;
      } else {
        ++callados;
      }
      pausa = sin_recursos ? std::clamp(pausa * 2, std::chrono::milliseconds(50), std::chrono::milliseconds(1000)) : 10ms;
      pausa_aceptar_.expires_after(pausa);
      co_await pausa_aceptar_.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    pausa = 0ms;
    boost::system::error_code e;
    const auto ep = s.remote_endpoint(e);
    const std::string dir = e ? "?" : ep.address().to_string();
    const std::string nombre = e ? "?" : dir + ":" + std::to_string(ep.port());
    // Over a limit the connection goes at once, before any TLS work is spent on it.
    if (!cupos_.tomar(dir)) {
      registro(nombre + ": conexión rechazada: " +
               (cupos_.en_uso() >= cfg_.max_conexiones ? "límite de conexiones del relay"
                                                       : "límite de conexiones por dirección"));
      s.close(e);
      continue;
    }
    // Small frames go out at once: the relay forwards messages, it does not batch them.
    s.set_option(tcp::no_delay(true), e);
    std::shared_ptr<Conexion> c;
    try {
      c = std::make_shared<Conexion>(*this, std::move(s), tls_, dir, nombre, Reloj::now() + cfg_.plazo_apertura);
    } catch (const std::exception& x) {
      registro(nombre + ": " + x.what());
      cupos_.soltar(dir);
      continue;
    }
    abiertas_.insert(c.get());
    asio::co_spawn(io_, atender(std::move(c)), avisar_de_fallos("conexión"));
  }
  aceptando_ = false;
  comprobar_fin();
}

// Every connection's deadlines, a few times a second; the failed-attempt counters, every minute.
asio::awaitable<void> Relay::vigilar() {
  auto limpieza = Reloj::now();
  while (!terminado_) {
    revision_.expires_after(kRevision);
    co_await revision_.async_wait(asio::as_tuple(asio::use_awaitable));
    const auto ahora = Reloj::now();
    for (auto* c : abiertas_) c->revisar(ahora, cfg_.plazo_atasco);
    if (ahora - limpieza >= 60s) {
      intentos_.limpiar();
      limpieza = ahora;
    }
  }
}

asio::awaitable<void> Relay::atender(std::shared_ptr<Conexion> c) {
  // Whatever way the task ends, the connection is cut and gives its place back.
  struct Turno {
    Relay& r;
    Conexion& c;
    ~Turno() {
      c.cortar();
      r.cupos_.soltar(c.dir);
      r.abiertas_.erase(&c);
      r.comprobar_fin();
    }
  } turno{*this, *c};
  registro(c->nombre + ": conexión aceptada");
  std::string primero;
  const bool abierta = co_await abrir(c, primero);
  if (abierta) co_await despachar(c, primero);
  c->cerrar();
  co_await c->esperar_escritor();
}

// TLS, the upgrade and the first frame, within the opening deadline; false when the connection
// ended on the way (said in the log).
asio::awaitable<bool> Relay::abrir(std::shared_ptr<Conexion> c, std::string& primero) {
  const auto fallo = [&c](const std::string& que) {
    registro(c->nombre + (c->vencida ? ": sin mensaje inicial a tiempo" : ": " + que));
    return false;
  };
  auto& ws = c->ws();
  auto [ec_tls, n_tls] = co_await ws.next_layer().async_handshake(asio::as_tuple(asio::use_awaitable));
  if (ec_tls || c->cortada()) co_return fallo("TLS: " + ec_tls.message());
  beast::flat_buffer buf;
  http::request_parser<http::string_body> lector;
  lector.header_limit(8 * 1024);
  lector.body_limit(0);
  auto [ec_http, n_http] = co_await http::async_read(ws.next_layer(), buf, lector, asio::as_tuple(asio::use_awaitable));
  if (ec_http || c->cortada()) co_return fallo("petición HTTP no válida");
  http::request<http::string_body> pedido = lector.release();
  if (!websocket::is_upgrade(pedido) || pedido.target() != "/ws") {
    http::response<http::string_body> no{http::status::not_found, pedido.version()};
    no.set(http::field::content_type, "text/plain");
    no.body() = "vx-relay: WebSocket en /ws\n";
    no.prepare_payload();
    co_await http::async_write(ws.next_layer(), no, asio::as_tuple(asio::use_awaitable));
    co_return fallo("petición sin WebSocket en /ws");
  }
  // What came right behind the request (a first frame sent without waiting for the 101).
  ws.next_layer().devolver(buf.data());
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws.read_message_max(kMaxPrimerMensaje);
  ws.control_callback([w = std::weak_ptr<Conexion>(c)](websocket::frame_type tipo, beast::string_view) {
    if (tipo != websocket::frame_type::pong) return;
    if (auto x = w.lock(); x && x->sondeando) x->senal_de_vida();
  });
  auto [ec_ws] = co_await ws.async_accept(pedido, asio::as_tuple(asio::use_awaitable));
  if (ec_ws || c->cortada()) co_return fallo("WebSocket: " + ec_ws.message());
  c->arrancar_escritor();
  beast::flat_buffer entrada;
  const auto ec = co_await leer_mensaje(ws, entrada);
  if (ec || c->cortada()) {
    co_return fallo(ec == websocket::error::message_too_big ? "mensaje inicial demasiado grande"
                                                            : "se fue sin mensaje inicial");
  }
  c->abrir_paso();  // in the same turn as the read: a deadline check after this finds nothing to do
  primero = beast::buffers_to_string(entrada.data());
  co_return true;
}

asio::awaitable<void> Relay::despachar(std::shared_ptr<Conexion> c, const std::string& texto) {
  if (deteniendo_) co_return;
  const auto p = leer_primero(texto);
  const bool es_intento = p.ok && (p.tipo == "registrar" || p.tipo == "connect");
  if (es_intento && intentos_.rechazar(c->dir)) {
    registro(c->nombre + ": rechazado: demasiados intentos fallidos desde " + c->dir);
    c->enviar(marco_error("demasiados intentos"));
    co_return;
  }
  if (p.ok && p.tipo == "registrar") co_await jugador(c, p);
  else if (p.ok && p.tipo == "connect") co_await cliente(c, p.id);
  else {
    registro(c->nombre + ": primer mensaje no reconocido");
    c->enviar(marco_error("primer mensaje no reconocido"));
  }
}

// A refused registration or connect: said to the peer and logged with its address; counted
// against the address when it was a guess (an unknown ID, a wrong key).
void Relay::rechazar(Conexion& c, const std::string& motivo, const std::string& al_peer, bool es_fallo) {
  if (es_fallo) intentos_.fallo(c.dir);
  registro(c.nombre + ": " + motivo);
  c.enviar(marco_error(al_peer));
}

asio::awaitable<void> Relay::jugador(std::shared_ptr<Conexion> c, Primero p) {
  const auto it = claves_.find(p.id);
  // The same answer for an unknown ID and a wrong key: nothing to learn from it. The log says
  // which, and never the key.
  if (!id_valido(p.id) || it == claves_.end()) {
    rechazar(*c, "registro rechazado: ID desconocido (" + (id_valido(p.id) ? p.id : "no válido") + ")",
             "ID o clave no válidos", true);
    co_return;
  }
  if (!clave_correcta(p.clave, it->second)) {
    rechazar(*c, "registro rechazado: clave incorrecta para ID=" + p.id, "ID o clave no válidos", true);
    co_return;
  }
  const std::string ya = "registro rechazado: el ID=" + p.id + " ya tiene un player conectado";
  if (auto viejo = jugador_de(p.id)) {
    // The right key for a held ID: the holder may have died without a word. It keeps the ID if
    // it answers a ping in time.
    if (viejo->sondeando) {
      rechazar(*c, ya, "ID ya registrado", false);
      co_return;
    }
    const bool vivo = co_await sondear(viejo);
    if (c->terminando()) co_return;
    if (!vivo && jugador_de(p.id) == viejo) {
      registro(viejo->nombre + ": el player con ID=" + p.id + " no contesta en " + std::to_string(kPlazoSonda.count()) +
               " s: se corta y su ID pasa a " + c->nombre);
      viejo->cortar();
    }
    if (jugador_de(p.id)) {
      rechazar(*c, ya, "ID ya registrado", false);
      co_return;
    }
  }
  c->id = p.id;
  if (flota_) {
    // The ID fleet-wide: one holder among every relay.
    const auto r = co_await flota_->reclamar(c, p.id);
    if (c->terminando()) co_return;
    if (r == Flota::Reclamo::sin_flota) co_return sin_flota(*c, "registro");
    if (r == Flota::Reclamo::ocupado || jugador_de(p.id)) {
      rechazar(*c, ya + " en la flota", "ID ya registrado", false);
      co_return;
    }
  }
  c->papel = Conexion::Papel::player;
  jugadores_[p.id] = c;
  c->ws().read_message_max(cfg_.max_mensaje);
  c->enviar(kRegistrado);
  registro(c->nombre + ": player registrado con ID=" + p.id);
  const std::string como = co_await pasar(c);
  registro(c->nombre + ": el player con ID=" + p.id + " se fue (" + como + ")");
}

// Whether `j` answers a ping (or sends anything) within kPlazoSonda.
asio::awaitable<bool> Relay::sondear(std::shared_ptr<Conexion> j) {
  j->sondeando = true;
  j->dio_senal = false;
  j->pedir_ping();
  j->sonda.expires_after(kPlazoSonda);
  co_await j->sonda.async_wait(asio::as_tuple(asio::use_awaitable));
  j->sondeando = false;
  co_return j->dio_senal && !j->terminando();
}

void Relay::sin_flota(Conexion& c, const char* que) {
  rechazar(c, std::string(que) + " rechazado: sin enlace con la flota (NATS)",
           "el relay no llega ahora a los demás relays; inténtelo más tarde", false);
}

asio::awaitable<void> Relay::cliente(std::shared_ptr<Conexion> c, std::string id) {
  const auto jugador = jugador_de(id);
  if (!jugador && flota_ && id_valido(id)) {
    // Held by another relay of the fleet, or by none.
    c->id = id;
    c->papel = Conexion::Papel::cliente;
    c->ws().read_message_max(cfg_.max_mensaje);
    const auto r = co_await flota_->abrir(c, id);
    if (c->terminando()) co_return;
    if (r == Flota::Apertura::sin_flota) co_return sin_flota(*c, "connect");
    if (r == Flota::Apertura::ocupado) {
      rechazar(*c, "connect rechazado: el player ID=" + id + " ya tiene un cliente (en otro relay)",
               "ID ocupado: ya hay un cliente con ese player", false);
      co_return;
    }
    if (r == Flota::Apertura::hecha) {
      registro(c->nombre + ": cliente enlazado con el player ID=" + id + " en otro relay");
      const std::string como = co_await pasar(c);
      registro(c->nombre + ": el cliente del player ID=" + id + " se fue (" + como + ")");
      co_return;
    }
  }
  if (!jugador) {
    rechazar(*c, "connect rechazado: ID no encontrado (" + (id_valido(id) ? id : "no válido") + ")", "ID no encontrado",
             true);
    co_return;
  }
  if (!jugador->par.expired() || jugador->cruce) {
    rechazar(*c, "connect rechazado: el player ID=" + id + " ya tiene un cliente",
             "ID ocupado: ya hay un cliente con ese player", false);
    co_return;
  }
  c->id = id;
  c->papel = Conexion::Papel::cliente;
  c->par = jugador;
  jugador->par = c;
  c->ws().read_message_max(cfg_.max_mensaje);
  c->enviar(kConectado);
  registro(c->nombre + ": cliente enlazado con el player ID=" + id);
  const std::string como = co_await pasar(c);
  registro(c->nombre + ": el cliente del player ID=" + id + " se fue (" + como + ")");
}

// Passes the text frames of one side to its pair until it leaves; then closes both. While what
// waits for the pair is over the bound, this side is not read. Says how it left: with a close
// frame and its code, or without one.
asio::awaitable<std::string> Relay::pasar(std::shared_ptr<Conexion> c) {
  beast::flat_buffer buf;
  std::string como = "cerrado por el relay";
  const std::size_t tope = cfg_.en_espera_max();
  for (;;) {
    const auto ec = co_await leer_mensaje(c->ws(), buf);
    if (ec == websocket::error::message_too_big) como = "mensaje demasiado grande";
    else if (ec == websocket::error::closed) como = "cierre " + std::to_string(c->ws().reason().code);
    else if (c->atascada) como = "atascado";
    else if (ec) como = "sin cierre: " + ec.message();
    if (ec || c->terminando()) break;
    if (c->sondeando) c->senal_de_vida();
    if (!c->ws().got_text()) continue;
    if (c->cruce) {
      if (flota_) flota_->enviar(*c, {static_cast<const char*>(buf.data().data()), buf.size()});
      continue;
    }
    auto par = c->par.lock();
    if (!par) continue;
    par->enviar(beast::buffers_to_string(buf.data()));
    // Back-pressure: past the bound this side is not read until the pair has taken half of it.
    if (par->en_espera() > tope) {
      while (par->en_espera() > tope / 2 && !par->terminando() && !c->terminando()) {
        c->espera.expires_at(Reloj::time_point::max());
        co_await c->espera.async_wait(asio::as_tuple(asio::use_awaitable));
      }
    }
  }
  c->cerrar();
  if (auto par = c->par.lock()) par->cerrar();
  co_return como;
}

}  // namespace vx::relay
