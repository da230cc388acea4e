// vx-relay: pairs a vx-client with the player it asks for, over secure WebSocket at /ws. Players
// prove their 8-digit ID with a key from the relay's key file; clients ask for an ID; the relay
// passes text frames both ways between the pair.
//
// This file is the program: options, start, signals. The server (servidor.*) accepts, registers,
// pairs and forwards; a connection (conexion.*) owns its socket, writer and deadlines; the frames
// before pairing live in the core library (marcos_relay.hpp), shared with the client's link and
// the demo player; the fleet through NATS (flota.*) is opt-in.
#include <csignal>
#include <cstdio>

#include "flota.hpp"
#include "opciones.hpp"
#include "servidor.hpp"

using namespace vx::relay;

int main(int argc, char** argv) {
  // OpenSSL writes the sockets itself: a peer that has gone must be an error, not the end.
  std::signal(SIGPIPE, SIG_IGN);
  auto leidas = leer_opciones(argc, argv);
  if (const int* salida = std::get_if<int>(&leidas)) return *salida;
  const auto& [cfg, nuevo] = std::get<Opciones>(leidas);
  if (nuevo) {
    auto r = nuevo_player(cfg.players);
    if (auto* e = std::get_if<std::string>(&r)) {
      std::fprintf(stderr, "vx-relay: %s\n", e->c_str());
      return 1;
    }
    const auto& [id, k] = std::get<std::pair<std::string, std::string>>(r);
    std::printf("%s %s\n", id.c_str(), k.c_str());
    return 0;
  }

  // Every connection is a descriptor: a limit that cannot hold them all is found now, not when the
  // relay is full.
  if (const rlim_t limite = subir_limite_descriptores(); limite && cfg.max_conexiones + kDescriptoresPropios > limite) {
    std::fprintf(stderr,
                 "vx-relay: max_conexiones = %zu no cabe en el límite de descriptores (%llu): hacen falta al menos %zu; "
                 "súbalo (LimitNOFILE en la unidad de systemd, ulimit -n en una consola) o baje max_conexiones\n",
                 cfg.max_conexiones, static_cast<unsigned long long>(limite), cfg.max_conexiones + kDescriptoresPropios);
    return 2;
  }

  try {
    auto tls = contexto_tls(cfg);
    Claves claves;
    auto cargadas = cargar_claves(cfg.players);
    if (auto* c = std::get_if<Claves>(&cargadas)) claves = std::move(*c);
    else registro("sin players: " + std::get<std::string>(cargadas) + " (vx-relay --nuevo-player da de alta uno)");

    asio::io_context io{1};  // one thread runs it: posted work needs no wake-up of the reactor
    Relay relay(io, cfg, tls, std::move(claves));
    asio::signal_set senales(io, SIGINT, SIGTERM, SIGHUP);
    bool detenido = false;
    int salida = 0;
    const auto parar = [&] {
      relay.detener([&] {
        registro("detenido");
        detenido = true;
        senales.cancel();
      });
    };
    // The fleet, when asked for: a server that cannot carry the largest message stops the relay,
    // now or when it is reached.
    std::unique_ptr<Flota> flota;
    if (!cfg.nats.empty()) {
      auto f = Flota::conectar(io, cfg, [&](std::string e) {
        asio::post(io, [&, e] {
          if (detenido || salida) return;
          std::fprintf(stderr, "vx-relay: %s\n", e.c_str());
          salida = 1;
          parar();
        });
      });
      if (auto* e = std::get_if<std::string>(&f)) {
        std::fprintf(stderr, "vx-relay: %s\n", e->c_str());
        return 1;
      }
      flota = std::move(std::get<std::unique_ptr<Flota>>(f));
      relay.unir(flota.get());
      registro(std::string("flota: ") + (flota->conectada() ? "conectado a NATS" : "NATS no responde; se sigue intentando") +
               " como " + (cfg.instancia.empty() ? instancia_por_defecto() : cfg.instancia));
    }
    const auto p = relay.escuchar();
    registro("escuchando en wss://" + cfg.escuchar + ":" + std::to_string(p) + "/ws");
    senales.add(SIGUSR1);
    std::function<void()> esperar_senal = [&] {
      senales.async_wait([&](boost::system::error_code ec, int senal) {
        if (ec || detenido) return;
        if (senal == SIGHUP) relay.recargar();
        else if (senal == SIGUSR1) relay.estado();
        else parar();
        if (!detenido) esperar_senal();
      });
    };
    esperar_senal();
    // The loop runs out of work only once every connection's task has ended (after SIGTERM):
    // nothing pending is left to outlive the relay.
    io.run();
    // A signal from here on must not end the process with its default action.
    sigset_t todas;
    sigemptyset(&todas);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&todas, s);
    sigprocmask(SIG_BLOCK, &todas, nullptr);
    flota.reset();  // the library's threads end before the process
    if (salida) return salida;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vx-relay: %s\n", e.what());
    return 1;
  }
  return 0;
}
