// vx-demo-player: a small player that speaks the JSON-line protocol, for trying the client and
// for the end-to-end tests.
#include <openssl/crypto.h>

#include <boost/asio.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "biblioteca.hpp"
#include "json.hpp"
#include "protocol.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;
using vx::protocol::MsgCliente;
using vx::protocol::MsgServidor;

namespace {

constexpr std::size_t kMaxLinea = 1u << 20;       // a client's line
constexpr std::size_t kMaxPendiente = 64u << 20;  // what may wait for a slow client

struct Opciones {
  std::string direccion = "127.0.0.1";
  std::uint16_t puerto = 7777;
  std::string token;
  std::string version = "demo-1.0";
  std::size_t pistas = 40;
  std::optional<std::string> falla_indice;
  std::chrono::milliseconds demora_indice{2000};
};

void registro(const std::string& texto) { std::fprintf(stderr, "[vx-demo-player] %s\n", texto.c_str()); }

bool iguales_en_tiempo_constante(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

class Sesion;

class Servidor {
 public:
  Servidor(asio::io_context& io, Opciones op) : op_(std::move(op)), emisora_(op_.version, op_.pistas), reloj_(io) {
    emisora_.fallar_indice(op_.falla_indice);
  }

  asio::awaitable<void> aceptar(tcp::acceptor acc);
  asio::awaitable<void> latir();

  void difundir(const MsgServidor& m);
  vx::demo::Emisora& emisora() { return emisora_; }
  const Opciones& opciones() const { return op_; }
  std::set<std::shared_ptr<Sesion>> sesiones;

 private:
  Opciones op_;
  vx::demo::Emisora emisora_;
  asio::steady_timer reloj_;
};

class Sesion : public std::enable_shared_from_this<Sesion> {
 public:
  Sesion(tcp::socket s, Servidor& srv) : socket_(std::move(s)), srv_(srv), aviso_(socket_.get_executor()) {
    boost::system::error_code ec;
    const auto ep = socket_.remote_endpoint(ec);
    nombre_ = ec ? "?" : ep.address().to_string() + ":" + std::to_string(ep.port());
  }

  void arrancar() {
    asio::co_spawn(socket_.get_executor(), leer(shared_from_this()), asio::detached);
    asio::co_spawn(socket_.get_executor(), escribir(shared_from_this()), asio::detached);
  }

  bool autenticada() const { return autenticada_; }

  void enviar(const MsgServidor& m) {
    if (cerrando_) return;
    pendiente_ += salida_.emplace_back(vx::protocol::codificar(m) + "\n").size();
    if (pendiente_ > kMaxPendiente) {
      registro(nombre_ + ": cliente demasiado lento, se cierra");
      cerrar();
      return;
    }
    aviso_.cancel();
  }

  // Closes once what is queued has been written.
  void cerrar_tras_enviar() {
    cerrar_al_vaciar_ = true;
    aviso_.cancel();
  }

 private:
  void cerrar() {
    if (cerrando_) return;
    cerrando_ = true;
    boost::system::error_code ec;
    socket_.close(ec);
    aviso_.cancel();
    srv_.sesiones.erase(shared_from_this());
  }

  static asio::awaitable<void> leer(std::shared_ptr<Sesion> s) {
    std::string buf;
    for (;;) {
      auto [ec, n] = co_await asio::async_read_until(s->socket_, asio::dynamic_buffer(buf, kMaxLinea), '\n',
                                                     asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      std::string linea = buf.substr(0, n);
      buf.erase(0, n);
      while (!linea.empty() && (linea.back() == '\n' || linea.back() == '\r' || linea.back() == ' ')) linea.pop_back();
      if (linea.empty()) continue;
      s->atender(linea);
      if (s->cerrando_ || s->cerrar_al_vaciar_) break;
    }
    if (!s->cerrar_al_vaciar_) s->cerrar();
  }

  void atender(const std::string& linea) {
    auto r = vx::protocol::decodificar_cliente(linea);
    if (!r) {
      enviar(MsgServidor::Error{"mensaje no válido: " + r.error()});
      return;
    }
    const MsgCliente& m = r.valor();
    if (!autenticada_) {
      const auto* auth = m.como<MsgCliente::Auth>();
      if (!auth) {
        enviar(MsgServidor::Error{"se esperaba Auth"});
        cerrar_tras_enviar();
        return;
      }
      if (!srv_.opciones().token.empty() && !iguales_en_tiempo_constante(auth->token, srv_.opciones().token)) {
        registro(nombre_ + ": token no válido");
        enviar(MsgServidor::Error{"token no válido"});
        cerrar_tras_enviar();
        return;
      }
      autenticada_ = true;
      registro(nombre_ + ": cliente autenticado");
    }
    registrar_guardado(m);
    for (const auto& respuesta : srv_.emisora().atender(m, [this](const MsgServidor& d) { srv_.difundir(d); }))
      enviar(respuesta);
    if (m.como<MsgCliente::ActualizarIndice>()) responder_indice();
  }

  // What a client stores, so whoever tries the client sees what reached the player.
  void registrar_guardado(const MsgCliente& m) {
    const auto unir = [](const auto& lista, const auto& texto) {
      std::string r;
      for (const auto& x : lista) r += (r.empty() ? "" : " | ") + texto(x);
      return r;
    };
    if (const auto* g = m.como<MsgCliente::GuardarParrilla>())
      registro(nombre_ + ": parrilla guardada, día " + std::to_string(g->dia) + " hora " + std::to_string(g->hora) +
               ": [" + unir(g->items, [](const std::string& s) { return s; }) + "]");
    else if (const auto* p = m.como<MsgCliente::GuardarPautaje>())
      registro(nombre_ + ": pautaje guardado, " + p->tipo_p + " " + std::to_string(p->hora) + ":" +
               std::to_string(p->minuto) + ": [" +
               unir(p->entradas,
                    [](const vx::protocol::EntradaRemota& e) {
                      return e.ruta + " (" + e.dias + " " + e.inicio + "-" + e.fin + ")";
                    }) +
               "]");
    else if (const auto* b = m.como<MsgCliente::GuardarBotonera>())
      registro(nombre_ + ": botonera guardada: [" +
               unir(b->botones, [](const vx::protocol::BotonRemoto& x) { return x.etiqueta + "=" + x.ruta; }) + "]");
  }

  // Rebuilding the index takes a moment; the answer goes to whoever asked.
  void responder_indice() {
    auto t = std::make_shared<asio::steady_timer>(socket_.get_executor(), srv_.opciones().demora_indice);
    t->async_wait([self = shared_from_this(), t](boost::system::error_code ec) {
      if (!ec) self->enviar(self->srv_.emisora().indice_actualizado());
    });
  }

  static asio::awaitable<void> escribir(std::shared_ptr<Sesion> s) {
    for (;;) {
      while (s->salida_.empty() && !s->cerrando_ && !s->cerrar_al_vaciar_)
        co_await s->aviso_.async_wait(asio::as_tuple(asio::use_awaitable));
      if (s->cerrando_) break;
      if (s->salida_.empty()) {  // closing after the last line
        s->cerrar();
        break;
      }
      const std::string linea = std::move(s->salida_.front());
      s->salida_.pop_front();
      s->pendiente_ -= linea.size();
      auto [ec, n] = co_await asio::async_write(s->socket_, asio::buffer(linea), asio::as_tuple(asio::use_awaitable));
      if (ec) {
        s->cerrar();
        break;
      }
    }
  }

  tcp::socket socket_;
  Servidor& srv_;
  asio::steady_timer aviso_;  // cancelled to wake the writer; never expires on its own
  std::deque<std::string> salida_;
  std::size_t pendiente_ = 0;
  bool autenticada_ = false;
  bool cerrando_ = false;
  bool cerrar_al_vaciar_ = false;
  std::string nombre_;
};

asio::awaitable<void> Servidor::aceptar(tcp::acceptor acc) {
  for (;;) {
    auto [ec, socket] = co_await acc.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      continue;
    }
    auto s = std::make_shared<Sesion>(std::move(socket), *this);
    sesiones.insert(s);
    s->arrancar();
  }
}

asio::awaitable<void> Servidor::latir() {
  auto siguiente = std::chrono::steady_clock::now();
  for (;;) {
    siguiente += std::chrono::seconds(1);
    reloj_.expires_at(siguiente);
    co_await reloj_.async_wait(asio::use_awaitable);
    emisora_.segundo([this](const MsgServidor& m) { difundir(m); });
  }
}

void Servidor::difundir(const MsgServidor& m) {
  // Copy: a client may be dropped while we send.
  const auto todas = sesiones;
  for (const auto& s : todas)
    if (s->autenticada()) s->enviar(m);
}

void ayuda() {
  std::puts(
      "Uso: vx-demo-player [--direccion DIR] [--puerto N] [--token TEXTO] [--version TEXTO] [--pistas N]\n"
      "                      [--indice-falla TEXTO]\n"
      "\n"
      "Un player de demostración que habla el protocolo de líneas JSON de vx-client.\n"
      "  --direccion DIR   dirección de escucha (127.0.0.1)\n"
      "  --puerto N        puerto TCP (7777; 0 elige uno libre y lo anuncia)\n"
      "  --token TEXTO     token exigido a los clientes (también VX_DEMO_TOKEN; vacío: sin auth)\n"
      "  --version TEXTO   versión que se anuncia en AuthOk (demo-1.0)\n"
      "  --pistas N        pistas de la playlist al arrancar (40; hasta 100000)\n"
      "  --indice-falla T  ActualizarIndice falla con el mensaje T (por defecto responde bien a los 2 s)");
}

}  // namespace

int main(int argc, char** argv) {
  Opciones op;
  if (const char* t = std::getenv("VX_DEMO_TOKEN")) op.token = t;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto valor = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vx-demo-player: falta el valor de %s\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--direccion") op.direccion = valor();
    else if (a == "--puerto") {
      const std::string v = valor();
      char* fin = nullptr;
      const long p = std::strtol(v.c_str(), &fin, 10);
      if (v.empty() || *fin || p < 0 || p > 65535) {
        std::fprintf(stderr, "vx-demo-player: puerto no válido: %s\n", v.c_str());
        return 2;
      }
      op.puerto = static_cast<std::uint16_t>(p);
    } else if (a == "--pistas") {
      const std::string v = valor();
      char* fin = nullptr;
      const long n = std::strtol(v.c_str(), &fin, 10);
      if (v.empty() || *fin || n < 0 || n > 100000) {
        std::fprintf(stderr, "vx-demo-player: número de pistas no válido: %s\n", v.c_str());
        return 2;
      }
      op.pistas = static_cast<std::size_t>(n);
    } else if (a == "--indice-falla") op.falla_indice = valor();
    else if (a == "--token") op.token = valor();
    else if (a == "--version") op.version = valor();
    else if (a == "--help" || a == "-h") {
      ayuda();
      return 0;
    } else {
      std::fprintf(stderr, "vx-demo-player: opción desconocida: %s (prueba --help)\n", a.c_str());
      return 2;
    }
  }

  try {
    asio::io_context io;
    tcp::acceptor acc(io);
    const tcp::endpoint ep(asio::ip::make_address(op.direccion), op.puerto);
    acc.open(ep.protocol());
    acc.set_option(tcp::acceptor::reuse_address(true));
    acc.bind(ep);
    acc.listen();
    Servidor srv(io, op);
    registro("escuchando en " + op.direccion + ":" + std::to_string(acc.local_endpoint().port()) + " (" +
             std::to_string(srv.emisora().tamano_biblioteca()) + " audios, " +
             (op.token.empty() ? "sin token" : "con token") + ")");
    asio::co_spawn(io, srv.aceptar(std::move(acc)), asio::detached);
    asio::co_spawn(io, srv.latir(), asio::detached);
    asio::signal_set senales(io, SIGINT, SIGTERM);
    senales.async_wait([&](auto, int) { io.stop(); });
    io.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vx-demo-player: %s\n", e.what());
    return 1;
  }
  return 0;
}
