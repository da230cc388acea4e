// OSC packets read with liblo, the allow list and the command limit.
#include "osc.hpp"

#include <arpa/inet.h>
#include <lo/lo_lowlevel.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vx::osc {

namespace {

// Deleter for the unique_ptrs below, so that each liblo message is released with lo_message_free
// on every return path, including the early error returns in leer.
struct Liberar {
  void operator()(void* m) const { lo_message_free(static_cast<lo_message>(m)); }
};

// One number of a command: an int or a float; nothing for any other type.
std::optional<double> numero(char tipo, lo_arg* a) {
  // An int32 converts to double exactly, so integer buttons and volumes keep their value.
  if (tipo == LO_INT32) return a->i;
  // A NaN or infinite float counts as no number, so it ends in the caller's argument error rather
  // than in a command.
  if (tipo == LO_FLOAT) return std::isfinite(a->f) ? std::optional<double>(a->f) : std::nullopt;
  return std::nullopt;
}

// One row of the address table: leer compares the path left after "/vx/" (and after any
// "station/<n>/") with nombre exactly, and argumento picks which branch of the switch checks the
// arguments.
struct Comando {
  std::string_view nombre;
  Orden::Tipo tipo;
  char argumento;  // 0: none (or one number, acted on when non-zero), 'n': a number, 's': a text
};

// Searched linearly by exact name; "button" and "volume" share the numeric branch, and only
// "station" takes a text.
constexpr Comando kComandos[] = {
    {"play", Orden::Tipo::Play, 0},
    {"pause", Orden::Tipo::Pause, 0},
    {"stop", Orden::Tipo::Stop, 0},
    {"stop_after", Orden::Tipo::StopAfter, 0},
    {"next", Orden::Tipo::Next, 0},
    {"stop_all", Orden::Tipo::StopAll, 0},
    {"button", Orden::Tipo::Boton, 'n'},
    {"volume", Orden::Tipo::Volumen, 'n'},
    {"station", Orden::Tipo::Estacion, 's'},
    {"connect", Orden::Tipo::Conectar, 0},
    {"disconnect", Orden::Tipo::Desconectar, 0},
    {"subscribe", Orden::Tipo::Suscribir, 0},
};

// An Error reading carries a default Orden; only motivo means anything for it.
Lectura error(std::string motivo) { return {Lectura::Que::Error, {}, std::move(motivo)}; }

}  // namespace

Lectura leer(const std::uint8_t* datos, std::size_t n) {
  // Null, empty or larger-than-64-KiB input gives a Nada reading, so no error reply is sent for
  // it.
  if (!datos || n == 0 || n > 65536) return {};
  // liblo reads from a buffer it may not own: a copy keeps the caller's bytes as they are.
  std::vector<std::uint8_t> copia(datos, datos + n);
  int resultado = 0;
  std::unique_ptr<void, Liberar> m(lo_message_deserialise(copia.data(), copia.size(), &resultado));
  if (!m) return {};  // not an OSC message (bundles included): never reaches the program
  // ruta is read from the copy because the message handle gives no path; the copy stays alive
  // until leer returns.
  const std::string ruta(reinterpret_cast<const char*>(copia.data()));  // deserialise checked it is terminated
  auto* msg = static_cast<lo_message>(m.get());
  const char* tipos = lo_message_get_types(msg);
  const int argc = lo_message_get_argc(msg);
  lo_arg** argv = lo_message_get_argv(msg);

  std::string_view resto(ruta);
  // A path outside /vx/ gets an error reply, unlike bytes that are not OSC at all.
  if (!resto.starts_with("/vx/")) return error("dirección desconocida: " + ruta);
  resto.remove_prefix(4);
  Orden o;
  // /vx/station/<n>/command: the station by its place in the list, from 1.
  if (resto.starts_with("station/")) {
    // Worked example: "/vx/station/12/play" leaves s = "12/play", barra = 2, digitos = "12", lugar
    // = 12, estacion = 11, and resto becomes "play" for the table lookup.
    std::string_view s = resto.substr(8);
    const auto barra = s.find('/');
    const std::string_view digitos = s.substr(0, barra);
    // At most three digits keeps stoul far from overflow. A missing slash, no digits or a
    // non-digit all make an unknown address.
    if (barra == std::string_view::npos || digitos.empty() || digitos.size() > 3 ||
        !std::all_of(digitos.begin(), digitos.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return error("dirección desconocida: " + ruta);
    const auto lugar = static_cast<std::size_t>(std::stoul(std::string(digitos)));
    if (lugar == 0) return error("no hay estación 0: se cuentan desde 1");
    o.estacion = lugar - 1;
    resto = s.substr(barra + 1);
  }
  const auto c =
      std::find_if(std::begin(kComandos), std::end(kComandos), [&](const Comando& k) { return k.nombre == resto; });
  // The per-station form excludes "station" and "subscribe"; "/vx/station/2/subscribe" is reported
  // as unknown.
  if (c == std::end(kComandos) || (o.estacion && (c->tipo == Orden::Tipo::Estacion || c->tipo == Orden::Tipo::Suscribir)))
    return error("dirección desconocida: " + ruta);
  o.tipo = c->tipo;
  switch (c->argumento) {
    case 0:
      // With no argument, a command of this kind acts at once.
      if (argc == 0) return {Lectura::Que::Orden, o, {}};
      if (argc == 1) {
        const auto v = numero(tipos[0], argv[0]);
        if (!v) return error(ruta + ": se espera un número o nada");
        // A key sends 1 on its press and 0 on its release: the release is no command.
        if (*v == 0) return {};
        return {Lectura::Que::Orden, o, {}};
      }
      return error(ruta + ": se espera un número o nada");
    case 'n': {
      // Zero, two or more arguments, or a non-numeric one, all give the same error.
      const auto v = argc == 1 ? numero(tipos[0], argv[0]) : std::nullopt;
      if (!v) return error(ruta + ": se espera un número");
      // As with keys, a zero value produces no reading here, for "button" and for "volume" alike.
      if (*v == 0) return {};
      // A float is a fraction and an int a percentage: 0.5 gives 50, 75 gives 75, 150 clamps to
      // 100, and 0.333 gives 33 after lround.
      if (o.tipo == Orden::Tipo::Volumen)
        o.numero = static_cast<int>(std::lround(std::clamp(tipos[0] == LO_FLOAT ? *v * 100.0 : *v, 0.0, 100.0)));
      else if (*v < 1 || *v > 1000 || *v != std::floor(*v)) return error(ruta + ": no hay tal botón");
      else o.numero = static_cast<int>(*v);
      return {Lectura::Que::Orden, o, {}};
    }
    default:
      if (argc != 1 || (tipos[0] != LO_STRING && tipos[0] != LO_SYMBOL)) return error(ruta + ": se espera un texto");
      // Assigning the char pointer copies the text into the std::string, so it outlives the
      // message that m frees on return.
      o.texto = &argv[0]->s;
      return {Lectura::Que::Orden, o, {}};
  }
}

Puerta::Puerta(std::vector<Red> permitidas, std::size_t limite) : permitidas_(std::move(permitidas)), limite_(limite) {}

Puerta::Veredicto Puerta::admitir(const sockaddr* origen, Reloj::time_point ahora) {
  // A source in no allowed network is counted and refused before the table is touched, so refused
  // senders take no entry in recientes_.
  if (std::none_of(permitidas_.begin(), permitidas_.end(), [&](const Red& r) { return r.contiene(origen); })) {
    ++no_permitidos_;
    return Veredicto::NoPermitido;
  }
  // The key is the address text alone, without the port, so every port of one host shares the same
  // limit.
  char texto[INET6_ADDRSTRLEN] = {};
  const void* a = origen->sa_family == AF_INET6
                      ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(origen)->sin6_addr)
                      : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(origen)->sin_addr);
  inet_ntop(origen->sa_family, a, texto, sizeof texto);
  // Senders that went quiet are forgotten, so a wide allowed network cannot grow the table.
  if (recientes_.size() > 1024)
    std::erase_if(recientes_,
                  [&](const auto& e) { return e.second.empty() || ahora - e.second.back() >= std::chrono::seconds(1); });
  // operator[] creates an empty history for a new sender.
  auto& r = recientes_[texto];
  while (!r.empty() && ahora - r.front() >= std::chrono::seconds(1)) r.pop_front();
  // This is a sliding window of one second. With limite 100, a 101st packet within the second is
  // an Exceso. It is not recorded, so refused packets do not push the window forward.
  if (r.size() >= limite_) {
    ++excesos_;
    return Veredicto::Exceso;
  }
  r.push_back(ahora);
  return Veredicto::Admitido;
}

std::vector<std::uint8_t> mensaje(const std::string& direccion, const Valor& v) {
  std::unique_ptr<void, Liberar> m(lo_message_new());
  auto* msg = static_cast<lo_message>(m.get());
  // The message carries exactly one argument, of the type the variant holds.
  if (const auto* i = std::get_if<std::int32_t>(&v)) lo_message_add_int32(msg, *i);
  else if (const auto* f = std::get_if<float>(&v)) lo_message_add_float(msg, *f);
  else lo_message_add_string(msg, std::get<std::string>(v).c_str());
  // The buffer is sized for the path plus arguments, then trimmed to the length that serialise
  // reports back in n.
  std::vector<std::uint8_t> r(lo_message_length(msg, direccion.c_str()));
  std::size_t n = r.size();
  lo_message_serialise(msg, direccion.c_str(), r.data(), &n);
  r.resize(n);
  return r;
}

namespace {

bool misma(const Retorno::Destino& a, const Retorno::Destino& b) {
  // Destinations match only if their lengths are equal and the first largo bytes of the stored
  // address are equal.
  return a.largo == b.largo && std::memcmp(&a.direccion, &b.direccion, a.largo) == 0;
}

}  // namespace

Retorno::Retorno(std::vector<Destino> fijos, std::size_t limite) : limite_(limite) {
  // Fixed destinations never expire and start with no pending addresses, so they see only changes
  // made after construction.
  for (auto& d : fijos) para_.push_back({d, std::nullopt, {}, {}});
}

void Retorno::suscribir(const Destino& d, Reloj::time_point ahora) {
  for (auto& p : para_)
    if (misma(p.d, d)) {
      // A fixed destination (no expiry) stays fixed when it subscribes. A subscriber's ten minutes
      // restart from now.
      if (p.expira) p.expira = ahora + std::chrono::minutes(10);  // again: nothing doubled
      return;
    }
  Para p{d, ahora + std::chrono::minutes(10), {}, {}};
  // Every known address is queued, so a new subscriber catches up on the whole state, still paced
  // by the limit in salida.
  for (const auto& [direccion, v] : valores_) p.pendientes.push_back(direccion);  // the whole state at once
  para_.push_back(std::move(p));
}

void Retorno::poner(const std::string& direccion, const Valor& v) {
  auto it = valores_.find(direccion);
  // An unchanged value queues nothing.
  if (it != valores_.end() && it->second == v) return;
  valores_[direccion] = v;
  // Each address is queued at most once per destination. A later change only updates valores_,
  // which salida reads at send time, so just the latest value goes out.
  for (auto& p : para_)
    if (std::find(p.pendientes.begin(), p.pendientes.end(), direccion) == p.pendientes.end())
      p.pendientes.push_back(direccion);
}

std::vector<std::pair<Retorno::Destino, std::vector<std::uint8_t>>> Retorno::salida(Reloj::time_point ahora) {
  // Expired subscribers are dropped before anything is built for them; fixed destinations have no
  // expiry and stay.
  std::erase_if(para_, [&](const Para& p) { return p.expira && *p.expira <= ahora; });
  std::vector<std::pair<Destino, std::vector<std::uint8_t>>> r;
  for (auto& p : para_) {
    while (!p.enviados.empty() && ahora - p.enviados.front() >= std::chrono::seconds(1)) p.enviados.pop_front();
    std::size_t n = 0;
    // Example: with limite 50, 45 sends in the last second and 10 pending, five go now and five
    // wait, in order.
    while (n < p.pendientes.size() && p.enviados.size() < limite_) {
      const std::string& direccion = p.pendientes[n++];
      // at() finds every pending address, because poner and suscribir only queue addresses already
      // present in valores_.
      r.emplace_back(p.d, mensaje(direccion, valores_.at(direccion)));
      p.enviados.push_back(ahora);
    }
    // Only the sent prefix is removed, so what did not fit keeps its order for the next call.
    p.pendientes.erase(p.pendientes.begin(), p.pendientes.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return r;
}

std::vector<std::uint8_t> mensaje_texto(const std::string& direccion, const std::string& texto) {
  std::unique_ptr<void, Liberar> m(lo_message_new());
  auto* msg = static_cast<lo_message>(m.get());
  // The same layout as mensaje, always with a single string argument.
  lo_message_add_string(msg, texto.c_str());
  std::vector<std::uint8_t> r(lo_message_length(msg, direccion.c_str()));
  std::size_t n = r.size();
  lo_message_serialise(msg, direccion.c_str(), r.data(), &n);
  r.resize(n);
  return r;
}

}  // namespace vx::osc
