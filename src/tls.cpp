// TLS client set-up shared by the relay link and the demo player's relay registration.
#include "tls.hpp"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>

namespace vx::tls {

bool verificar_host(SSL* tls, const std::string& host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  const bool ip = !ec;
  // SNI (what SSL_set_tlsext_host_name does, without its C cast); never for an IP address.
  if (!ip && SSL_ctrl(tls, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str())) != 1)
    return false;
  // Checked by OpenSSL itself, so a mismatch is reported as such.
  X509_VERIFY_PARAM* param = SSL_get0_param(tls);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return ip ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
            : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
}

std::string causa(SSL* tls, const boost::system::error_code& ec) {
  const long verificacion = SSL_get_verify_result(tls);
  std::string r = ec.message();
  if (verificacion != X509_V_OK) r += " (" + std::string(X509_verify_cert_error_string(verificacion)) + ")";
  return r;
}

std::string cabecera_host(const std::string& host, unsigned puerto) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
         (puerto == 443 ? "" : ":" + std::to_string(puerto));
}

}  // namespace vx::tls
