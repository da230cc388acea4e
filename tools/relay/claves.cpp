// Player keys: verifiers, the key file, new players.
#include "claves.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "marcos_relay.hpp"

namespace vx::relay {
namespace {

// The only scheme written or accepted: verificador writes it as the first field, and both
// leer_claves and clave_correcta compare that field against it exactly.
constexpr std::string_view kEsquema = "sha256";

// Each byte becomes two lowercase hex digits, high nibble first, so 0xA7 becomes "a7" and n bytes
// give 2n characters; es_hex accepts exactly this alphabet.
std::string hex(const unsigned char* p, std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string r;
  r.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    r.push_back(d[p[i] >> 4]);
    r.push_back(d[p[i] & 15]);
  }
  return r;
}

// Throws instead of returning fewer bytes, since keys, salts and IDs all come from here.
std::vector<unsigned char> azar(std::size_t n) {
  std::vector<unsigned char> b(n);
  if (RAND_bytes(b.data(), static_cast<int>(n)) != 1) throw std::runtime_error("no hay azar del sistema (RAND_bytes)");
  return b;
}

// Hashes the salt's hex text followed by the key, not the salt's raw bytes, and returns the digest
// as 64 hex digits; the context is freed before any failure is thrown.
std::string resumen(std::string_view sal, std::string_view clave) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  const bool ok = c && EVP_DigestInit_ex(c, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(c, sal.data(), sal.size()) == 1 && EVP_DigestUpdate(c, clave.data(), clave.size()) == 1 &&
                  EVP_DigestFinal_ex(c, md, &n) == 1;
  EVP_MD_CTX_free(c);
  if (!ok) throw std::runtime_error("SHA-256 no disponible");
  return hex(md, n);
}

bool es_hex(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// nullopt when the file cannot be opened or the read fails badly; an empty file gives an empty
// string.
std::optional<std::string> leer_texto(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream s;
  s << f.rdbuf();
  if (f.bad()) return std::nullopt;
  return s.str();
}

}  // namespace

std::string clave_nueva() {
  const auto b = azar(16);
  return hex(b.data(), b.size());
}

// The result has the form "sha256$<32 hex salt>$<64 hex digest>", the shape leer_claves requires.
std::string verificador(std::string_view clave) {
  const auto b = azar(16);
  const std::string sal = hex(b.data(), b.size());
  return std::string(kEsquema) + "$" + sal + "$" + resumen(sal, clave);
}

// Splits the verifier at its first two '$'; another scheme or fewer than two separators gives
// false. The salt is rehashed with the candidate key, and CRYPTO_memcmp runs only after the
// lengths match.
bool clave_correcta(std::string_view clave, std::string_view v) {
  const auto a = v.find('$');
  const auto b = a == std::string_view::npos ? a : v.find('$', a + 1);
  if (b == std::string_view::npos || v.substr(0, a) != kEsquema) return false;
  const std::string esperado(v.substr(b + 1));
  const std::string visto = resumen(v.substr(a + 1, b - a - 1), clave);
  return esperado.size() == visto.size() && CRYPTO_memcmp(esperado.data(), visto.data(), visto.size()) == 0;
}

std::variant<Claves, std::string> leer_claves(std::string_view texto) {
  Claves r;
  std::size_t numero = 0;
  // Lines are counted before any is skipped, so blank and comment lines keep error numbers
  // matching the file; empty text yields an empty map.
  while (!texto.empty()) {
    ++numero;
    const auto fin = texto.find('\n');
    const std::string_view linea = recortar(texto.substr(0, fin));
    texto = fin == std::string_view::npos ? std::string_view() : texto.substr(fin + 1);
    if (linea.empty() || linea.front() == '#') continue;
    const auto espacio = linea.find_first_of(" \t");
    const std::string id(linea.substr(0, espacio));
    const std::string_view v = espacio == std::string_view::npos ? std::string_view() : recortar(linea.substr(espacio));
    const auto a = v.find('$');
    const auto b = a == std::string_view::npos ? a : v.find('$', a + 1);
    // A line without whitespace gets an empty verifier and fails here; the salt may be any
    // nonempty lowercase hex, but the digest must be exactly 64 digits.
    const bool bien = id_valido(id) && b != std::string_view::npos && v.substr(0, a) == kEsquema &&
                      es_hex(v.substr(a + 1, b - a - 1)) && es_hex(v.substr(b + 1)) && v.substr(b + 1).size() == 64;
    if (!bien) return "línea " + std::to_string(numero) + ": se espera «ID sha256$sal$resumen»";
    // The first malformed or repeated line ends the read with its error; no partial map is
    // returned.
    if (!r.emplace(id, std::string(v)).second) return "línea " + std::to_string(numero) + ": ID repetido " + id;
  }
  return r;
}

std::variant<Claves, std::string> cargar_claves(const std::filesystem::path& ruta) {
  const auto texto = leer_texto(ruta);
  if (!texto) return "no se puede leer " + ruta.string() + ": " + std::strerror(errno);
  auto r = leer_claves(*texto);
  if (auto* e = std::get_if<std::string>(&r)) return ruta.string() + ": " + *e;
  return r;
}

std::variant<std::pair<std::string, std::string>, std::string> nuevo_player(const std::filesystem::path& ruta) {
  std::string texto;
  struct stat st {};
  // A path stat cannot see starts from empty text; an existing file must parse cleanly, so a file
  // with a bad line is never rewritten.
  const bool existe = ::stat(ruta.c_str(), &st) == 0;
  if (existe) {
    const auto t = leer_texto(ruta);
    if (!t) return "no se puede leer " + ruta.string() + ": " + std::strerror(errno);
    texto = *t;
  }
  const auto leidas = leer_claves(texto);
  if (const auto* e = std::get_if<std::string>(&leidas)) return ruta.string() + ": " + *e;
  const Claves& claves = std::get<Claves>(leidas);

  std::string id;
  for (int intento = 0; intento < 1000 && id.empty(); ++intento) {
    const auto b = azar(4);
    const std::uint32_t v = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    // 4200000000 is 42·10^8, so values below it land evenly on each remainder mod 10^8; the rest,
    // about 2% of draws, are drawn again. Zero-padding then turns 1234 into "00001234".
    if (v >= 4200000000u) continue;  // uniform over 10^8
    std::string c = std::to_string(v % 100000000u);
    c.insert(0, 8 - c.size(), '0');
    if (!claves.count(c)) id = c;
  }
  if (id.empty()) return std::string("no queda un ID libre");
  const std::string clave = clave_nueva();
  // Starts the new line on its own line when the file lacked a final newline.
  if (!texto.empty() && texto.back() != '\n') texto.push_back('\n');
  texto += id + " " + verificador(clave) + "\n";

  // Atomically: a reader (the relay on SIGHUP) sees the old file or the new one, whole.
  const std::string temporal = ruta.string() + ".XXXXXX";
  // The temporary sits beside the target, so rename stays within one filesystem; mkstemp needs a
  // writable, NUL-terminated buffer whose XXXXXX it replaces.
  std::vector<char> nombre(temporal.begin(), temporal.end());
  nombre.push_back('\0');
  const int fd = ::mkstemp(nombre.data());
  if (fd < 0) return "no se puede escribir junto a " + ruta.string() + ": " + std::strerror(errno);
  bool ok = ::fchmod(fd, existe ? (st.st_mode & 07777) : 0640) == 0;
  // EPERM is tolerated: without privilege the new file keeps the writer's owner instead of failing
  // the save.
  if (ok && existe) ok = ::fchown(fd, st.st_uid, st.st_gid) == 0 || errno == EPERM;
  std::size_t hecho = 0;
  // write may take fewer bytes than asked; the loop resumes from `hecho`, and a zero or failed
  // write stops it.
  while (ok && hecho < texto.size()) {
    const ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
    if (n <= 0) ok = false;
    else hecho += static_cast<std::size_t>(n);
  }
  // The data reaches disk before rename makes it the file; close runs even after a failure, and
  // its result still counts.
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(nombre.data(), ruta.c_str()) != 0) {
    // errno is captured before unlink, which may change it.
    const std::string causa = std::strerror(errno);
    ::unlink(nombre.data());
    return "no se pudo guardar " + ruta.string() + ": " + causa;
  }
  return std::pair{id, clave};
}

}  // namespace vx::relay
