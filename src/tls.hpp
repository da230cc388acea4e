// What a TLS client of the relay sets up before its handshake, and how a refused one is told.
#pragma once

#include <openssl/types.h>

#include <boost/system/error_code.hpp>
#include <string>

namespace vx::tls {

// Has OpenSSL check that the peer's certificate names `host` (a DNS name, or an IP address) and,
// for a name, sends it as SNI. False when OpenSSL takes neither.
bool verificar_host(SSL* tls, const std::string& host);

// The cause of a failed handshake: the error's text, with OpenSSL's verification reason in
// parentheses when the certificate was refused ("… (certificate has expired)").
std::string causa(SSL* tls, const boost::system::error_code& ec);

// The Host header for a WebSocket opening handshake: the port only when it is not 443.
std::string cabecera_host(const std::string& host, unsigned puerto);

}  // namespace vx::tls
