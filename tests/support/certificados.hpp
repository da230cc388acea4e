// Certificates made at test time: a certificate authority and the certificates it signs, in PEM.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace cert {

struct Par {
  std::string certificado;  // PEM
  std::string clave;        // PEM
};

namespace detalle {

using Clave = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using X509p = std::unique_ptr<X509, decltype(&X509_free)>;

inline Clave clave_nueva() {
  // Each call makes a new P-256 EC key, owned by a unique_ptr that frees it with EVP_PKEY_free.
  EVP_PKEY* k = EVP_EC_gen("P-256");
  if (!k) throw std::runtime_error("EVP_EC_gen");
  return Clave(k, EVP_PKEY_free);
}

inline void extension(X509* x, X509* emisor, int nid, const char* valor) {
  X509V3_CTX ctx;
  // The context names issuer and subject, as X509V3_EXT_conf_nid needs to build the extension.
  X509V3_set_ctx(&ctx, emisor, x, nullptr, nullptr, 0);
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
  if (!e) throw std::runtime_error(std::string("extension ") + valor);
  // X509_add_ext stores a copy, so the extension built here is freed right after.
  X509_add_ext(x, e, -1);
  X509_EXTENSION_free(e);
}

// A certificate for `cn`, valid from `desde` to `hasta` seconds from now, signed by `emisor`
// (itself when null).
inline X509p firmar(EVP_PKEY* clave, const std::string& cn, long desde, long hasta, X509* emisor, EVP_PKEY* clave_emisor,
                    bool es_ca, const std::string& nombres) {
  // Shared by every call in the process, so each certificate gets its own serial, the first being
  // 1001.
  static long serie = 1000;
  X509p x(X509_new(), X509_free);
  // Version value 2 is X.509 v3, the version that allows the extensions added below.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), ++serie);
  // Offsets in seconds from now; a negative desde backdates the start.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), desde);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), hasta);
  X509_set_pubkey(x.get(), clave);
  X509_NAME* nombre = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(nombre, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // With no emisor the certificate names itself as issuer and is signed with its own key.
  X509_set_issuer_name(x.get(), emisor ? X509_get_subject_name(emisor) : nombre);
  X509* firmante = emisor ? emisor : x.get();
  // A CA gets critical CA:TRUE and keyCertSign; a server certificate gets CA:FALSE, serverAuth and
  // the subject names from `nombres`, which clients check against the host.
  if (es_ca) {
    extension(x.get(), firmante, NID_basic_constraints, "critical,CA:TRUE");
    extension(x.get(), firmante, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    extension(x.get(), firmante, NID_basic_constraints, "CA:FALSE");
    extension(x.get(), firmante, NID_ext_key_usage, "serverAuth");
    extension(x.get(), firmante, NID_subject_alt_name, nombres.c_str());
  }
  if (!X509_sign(x.get(), clave_emisor ? clave_emisor : clave, EVP_sha256())) throw std::runtime_error("X509_sign");
  return x;
}

inline std::string pem(X509* x) {
  // PEM is written into a memory BIO and copied out before BIO_free, since the data pointer
  // belongs to the BIO.
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* datos = nullptr;
  const long n = BIO_get_mem_data(b, &datos);
  std::string r(datos, static_cast<std::size_t>(n));
  BIO_free(b);
  return r;
}

inline std::string pem(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  // The private key is written without encryption, so it loads without a passphrase.
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* datos = nullptr;
  const long n = BIO_get_mem_data(b, &datos);
  std::string r(datos, static_cast<std::size_t>(n));
  BIO_free(b);
  return r;
}

}  // namespace detalle

// One day in seconds, for validity offsets.
constexpr long kDia = 24 * 3600;

class Autoridad {
 public:
  // The CA is valid from a day ago to 30 days ahead, so it is in force as soon as it is made.
  explicit Autoridad(const std::string& nombre = "vx pruebas CA")
      : clave_(detalle::clave_nueva()),
        cert_(detalle::firmar(clave_.get(), nombre, -kDia, 30 * kDia, nullptr, nullptr, true, "")) {}

  std::string pem() const { return detalle::pem(cert_.get()); }

  // A server certificate for `nombres` ("DNS:localhost,IP:127.0.0.1"), valid from `desde` to
  // `hasta` seconds from now.
  Par emitir(const std::string& nombres, long desde = -kDia, long hasta = 30 * kDia) const {
    auto k = detalle::clave_nueva();
    // Signed with the CA's key under the CA's subject, so clients that trust pem() accept it.
    auto x = detalle::firmar(k.get(), "servidor de pruebas", desde, hasta, cert_.get(), clave_.get(), false, nombres);
    return {detalle::pem(x.get()), detalle::pem(k.get())};
  }

 private:
  detalle::Clave clave_;
  detalle::X509p cert_;
};

// A server certificate that vouches for itself.
inline Par autofirmado(const std::string& nombres) {
  // Self-signed but marked CA:FALSE, so it vouches only for itself.
  auto k = detalle::clave_nueva();
  auto x = detalle::firmar(k.get(), "autofirmado", -kDia, 30 * kDia, nullptr, nullptr, false, nombres);
  return {detalle::pem(x.get()), detalle::pem(k.get())};
}

}  // namespace cert
