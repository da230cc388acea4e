// A small HTTP server on 127.0.0.1 for tests: each path answers as the test says (a status, a
// content type, a body, or nothing at all), one thread per connection; it counts the requests and
// keeps what they said.
#pragma once

#include <boost/asio.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ServidorHttp {
 public:
  struct Respuesta {
    std::string estado = "200 OK";
    std::string tipo = "application/octet-stream";
    std::string cuerpo{};
    bool mudo = false;  // accepts, reads the request, and never answers
    // The Authorization header the request must carry, or the answer is 401.
    std::string requiere_autorizacion{};
  };

  ServidorHttp() : acc_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    hilo_ = std::thread([this] { aceptar(); });
  }
  ~ServidorHttp() {
    parar_ = true;
    boost::system::error_code ec;
    {
      // A blocked accept wakes up for a connection, not for a close.
      boost::asio::ip::tcp::socket despertar(io_);
      despertar.connect(acc_.local_endpoint(), ec);
    }
    hilo_.join();
    {
      // A silent or a writing connection wakes up when its socket is shut down.
      std::lock_guard<std::mutex> l(m_);
      for (auto* s : abiertos_) s->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }
    for (auto& h : conexiones_) h.join();
  }

  std::uint16_t puerto() const { return acc_.local_endpoint().port(); }
  std::string url(const std::string& ruta) const { return "http://127.0.0.1:" + std::to_string(puerto()) + ruta; }
  void en(const std::string& ruta, Respuesta r) {
    std::lock_guard<std::mutex> l(m_);
    rutas_[ruta] = std::move(r);
  }
  int pedidos(const std::string& ruta) const {
    std::lock_guard<std::mutex> l(m_);
    const auto i = cuenta_.find(ruta);
    return i == cuenta_.end() ? 0 : i->second;
  }
  std::vector<std::string> cabeceras() const {
    std::lock_guard<std::mutex> l(m_);
    return cabeceras_;
  }

 private:
  void aceptar() {
    while (!parar_) {
      boost::system::error_code ec;
      auto s = std::make_shared<boost::asio::ip::tcp::socket>(io_);
      acc_.accept(*s, ec);
      if (ec || parar_) return;
      std::lock_guard<std::mutex> l(m_);
      abiertos_.push_back(s.get());
      conexiones_.emplace_back([this, s] { atender(s); });
    }
  }

  void atender(std::shared_ptr<boost::asio::ip::tcp::socket> s) {
    boost::system::error_code ec;
    boost::asio::streambuf b;
    boost::asio::read_until(*s, b, "\r\n\r\n", ec);
    std::string pedido(boost::asio::buffers_begin(b.data()), boost::asio::buffers_end(b.data()));
    const auto sp1 = pedido.find(' '), sp2 = pedido.find(' ', sp1 + 1);
    const std::string ruta = sp1 == std::string::npos ? "" : pedido.substr(sp1 + 1, sp2 - sp1 - 1);
    Respuesta r;
    {
      std::lock_guard<std::mutex> l(m_);
      ++cuenta_[ruta];
      cabeceras_.push_back(pedido);
      const auto i = rutas_.find(ruta);
      if (i == rutas_.end()) r.estado = "404 Not Found";
      else r = i->second;
    }
    if (r.mudo) {
      char x;
      s->read_some(boost::asio::buffer(&x, 1), ec);  // until the client or the server goes
      cerrar(s);
      return;
    }
    if (!r.requiere_autorizacion.empty() &&
        pedido.find("Authorization: " + r.requiere_autorizacion + "\r\n") == std::string::npos) {
      r.estado = "401 Unauthorized";
      r.tipo = "text/plain";
      r.cuerpo = "no";
    }
    // No length, as a live stream has none: the body ends when the connection does.
    const std::string cabecera = "HTTP/1.0 " + r.estado + "\r\nContent-Type: " + r.tipo +
                                 "\r\nWWW-Authenticate: Basic realm=\"prueba\"\r\nConnection: close\r\n\r\n";
    boost::asio::write(*s, boost::asio::buffer(cabecera), ec);
    boost::asio::write(*s, boost::asio::buffer(r.cuerpo), ec);
    cerrar(s);
  }

  void cerrar(const std::shared_ptr<boost::asio::ip::tcp::socket>& s) {
    std::lock_guard<std::mutex> l(m_);
    boost::system::error_code ec;
    s->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    s->close(ec);
    std::erase(abiertos_, s.get());
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acc_;
  std::thread hilo_;
  std::vector<std::thread> conexiones_;
  std::atomic<bool> parar_{false};
  mutable std::mutex m_;
  std::map<std::string, Respuesta> rutas_;
  std::map<std::string, int> cuenta_;
  std::vector<std::string> cabeceras_;
  std::vector<boost::asio::ip::tcp::socket*> abiertos_;
};
