// The demo station's air: a GStreamer pipeline per Ogg chain into an Icecast source connection
// (HTTP PUT).
#include "antena.hpp"

#include <gst/app/gstappsink.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstdio>

namespace vx::demo {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

void registro(const std::string& texto) { std::fprintf(stderr, "[vx-demo-player] %s\n", texto.c_str()); }

// EVP_EncodeBlock writes 4 characters per 3 input bytes, padding the last group, plus a trailing
// NUL; for 7 bytes, (7+2)/3 = 3 groups, so 13 bytes are reserved and the returned 12 kept.
std::string base64(const std::string& s) {
  std::string r(4 * ((s.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()), reinterpret_cast<const unsigned char*>(s.data()),
                                static_cast<int>(s.size()));
  r.resize(static_cast<std::size_t>(n));
  return r;
}

// What a new sample of the encoder's output needs to reach the source connection.
struct Entrega {
  asio::any_io_executor ex;
  // Checked on the executor before delivery, so bytes posted after the owner of viva_ is gone are
  // dropped.
  std::weak_ptr<bool> viva;
  std::function<void(std::string)> destino;
};

// Runs on the appsink's streaming thread for each encoded chunk: copies the mapped bytes and posts
// the delivery to the executor, so the queue is only touched there; a buffer that cannot be mapped
// is skipped.
GstFlowReturn muestra_nueva(GstAppSink* s, gpointer datos) {
  auto* e = static_cast<Entrega*>(datos);
  GstSample* m = gst_app_sink_pull_sample(s);
  if (!m) return GST_FLOW_EOS;
  GstBuffer* b = gst_sample_get_buffer(m);
  GstMapInfo mapa;
  if (b && gst_buffer_map(b, &mapa, GST_MAP_READ)) {
    std::string bytes(reinterpret_cast<const char*>(mapa.data), mapa.size);
    gst_buffer_unmap(b, &mapa);
    // The task captures copies of the weak pointer and the callback, not the Entrega, which the
    // appsink's destroy callback may free before the task runs.
    asio::post(e->ex, [viva = e->viva, destino = e->destino, bytes = std::move(bytes)]() mutable {
      if (viva.lock()) destino(std::move(bytes));
    });
  }
  gst_sample_unref(m);
  return GST_FLOW_OK;
}

// The pipeline's thread: the right channel of interleaved stereo floats silenced or inverted.
GstPadProbeReturn averiar(GstPad*, GstPadProbeInfo* info, gpointer datos) {
  // Mode 0 passes buffers through, 1 silences the right channel, 2 inverts its sign; it is read
  // atomically on every buffer because actualizar changes it from outside the pipeline's thread.
  const int modo = (*static_cast<std::shared_ptr<std::atomic<int>>*>(datos))->load();
  if (modo == 0) return GST_PAD_PROBE_OK;
  // Making the buffer writable may give a copy; storing it back into the probe info makes the
  // pipeline carry on with the modified buffer.
  GstBuffer* b = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_PAD_PROBE_INFO_DATA(info) = b;
  GstMapInfo mapa;
  if (!gst_buffer_map(b, &mapa, GST_MAP_READWRITE)) return GST_PAD_PROBE_OK;
  auto* m = reinterpret_cast<float*>(mapa.data);
  const std::size_t n = mapa.size / sizeof(float);
  // Interleaved stereo alternates left and right, so odd indices are the right channel: with 8
  // floats, m[1], m[3], m[5] and m[7] change.
  for (std::size_t i = 1; i < n; i += 2) m[i] = modo == 1 ? 0.0f : -m[i];
  gst_buffer_unmap(b, &mapa);
  return GST_PAD_PROBE_OK;
}

}  // namespace

std::optional<DestinoIcecast> leer_url_icecast(const std::string& url) {
  if (url.rfind("http://", 0) != 0) return std::nullopt;
  const auto resto = url.substr(7);
  const auto barra = resto.find('/');
  if (barra == std::string::npos || barra == 0 || barra + 1 == resto.size()) return std::nullopt;
  DestinoIcecast d;
  const std::string autoridad = resto.substr(0, barra);
  d.montaje = resto.substr(barra);
  const auto dos = autoridad.rfind(':');
  d.host = autoridad.substr(0, dos);
  if (dos != std::string::npos) {
    const std::string p = autoridad.substr(dos + 1);
    char* fin = nullptr;
    const long n = std::strtol(p.c_str(), &fin, 10);
    // strtol stops at the first non-digit, which *fin catches; the port must be all digits and
    // within 1..65535.
    if (p.empty() || *fin || n < 1 || n > 65535) return std::nullopt;
    d.puerto = static_cast<std::uint16_t>(n);
  }
  // The mount goes verbatim into the PUT request line, so a space or line break in it would split
  // that line.
  if (d.host.empty() || d.montaje.find_first_of(" \r\n") != std::string::npos) return std::nullopt;
  return d;
}

// Owns one pipeline and an extra reference to its volume element; destruction drops the volume,
// then brings the pipeline to NULL state before releasing it, which halts streaming.
struct Antena::Cadena {
  GstElement* tuberia = nullptr;
  GstElement* volumen = nullptr;
  ~Cadena() {
    if (volumen) gst_object_unref(volumen);
    if (tuberia) {
      gst_element_set_state(tuberia, GST_STATE_NULL);
      gst_object_unref(tuberia);
    }
  }
};

// GStreamer is initialised once per process if needed, and the connection loop starts at once,
// detached on the executor.
Antena::Antena(asio::any_io_executor ex, DestinoIcecast destino, bool aire_muerto, bool canal_averiado)
    : ex_(ex), destino_(std::move(destino)), aire_muerto_(aire_muerto), canal_averiado_(canal_averiado), aviso_(ex) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  asio::co_spawn(ex_, enviar(), asio::detached);
}

Antena::~Antena() {
  *viva_ = false;
  cadena_.reset();
}

// The song is identified by its playlist index, -1 while stopped or paused; a change of song or
// title ends the current Ogg chain and starts one carrying the new title.
void Antena::actualizar(const protocol::EstadoRemoto& e) {
  const bool sonando = e.reproduciendo && !e.pausado;
  const long cancion = sonando ? static_cast<long>(e.indice_actual) : -1;
  const std::string titulo = sonando ? (e.titulo_actual.empty() ? e.track_actual : e.titulo_actual) : "";
  if (cancion != cancion_ || titulo != titulo_) {
    cancion_ = cancion;
    titulo_ = titulo;
    nueva_cadena();
  }
  // Dead air: the station says it plays, and nothing is heard.
  const bool mudo = aire_muerto_ && sonando && cancion % 2 == 0 && e.posicion_secs >= 5 && e.posicion_secs < 17;
  // Dead air covers even song indices from 5 s up to but excluding 17 s: song 4 at 6.0 s is muted,
  // song 3 never. Only a change is logged and applied to the volume's mute property.
  if (mudo != mudo_) {
    mudo_ = mudo;
    registro(mudo ? "aire muerto: empieza" : "aire muerto: termina");
    if (cadena_ && cadena_->volumen) g_object_set(cadena_->volumen, "mute", mudo ? TRUE : FALSE, nullptr);
  }
  // A faulty right channel: silent in one song, inverted in the next.
  const bool en_tramo = canal_averiado_ && sonando && e.posicion_secs >= 5 && e.posicion_secs < 17;
  const int averia = en_tramo ? (cancion % 2 == 0 ? 1 : 2) : 0;
  if (averia != averia_->load()) {
    // exchange returns the previous mode, so the end of the old fault is logged before the start
    // of the new one; que is indexed by mode.
    const int antes = averia_->exchange(averia);
    const char* que[] = {"", "canal derecho mudo", "fase invertida"};
    if (antes) registro(std::string("avería: ") + que[antes] + ": termina");
    if (averia) registro(std::string("avería: ") + que[averia] + ": empieza");
  }
}

// Waits at most 500 ms for EOS or an error on the bus, then destroys the chain whether or not
// either came.
void Antena::terminar_cadena() {
  if (!cadena_) return;
  // The chain ends with its last Ogg page, before the next one begins.
  gst_element_send_event(cadena_->tuberia, gst_event_new_eos());
  GstBus* bus = gst_element_get_bus(cadena_->tuberia);
  if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 500 * GST_MSECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
    gst_message_unref(m);
  gst_object_unref(bus);
  cadena_.reset();
}

void Antena::nueva_cadena() {
  terminar_cadena();
  if (!conectada_) return;  // starts when the source connection is up
  // A major chord on a pentatonic root of its own per song; silence while nothing plays.
  std::string fuentes;
  if (cancion_ >= 0) {
    static constexpr int kGrados[] = {0, 2, 4, 7, 9, 12, 14};
    // The root is 196.0 Hz raised by kGrados semitones, repeating every 7 songs: song 1 gives
    // 196·2^(2/12) ≈ 220.0 Hz, and the other voices sound at 1.25 and 1.5 times the root, more
    // quietly.
    const double raiz = 196.0 * std::pow(2.0, kGrados[cancion_ % 7] / 12.0);
    const double voces[][2] = {{1.0, 0.16}, {1.25, 0.12}, {1.5, 0.10}};
    for (const auto& v : voces)
      fuentes += "audiotestsrc is-live=true wave=sine freq=" + std::to_string(raiz * v[0]) +
                 " volume=" + std::to_string(v[1]) + " ! m. ";
  } else {
    fuentes = "audiotestsrc is-live=true wave=silence ! m. ";
  }
  // Audio is fixed at 44100 Hz stereo, passes volume v for muting, becomes interleaved 32-bit
  // floats so the probe on identity averia can treat samples as floats, then is encoded to Vorbis
  // in Ogg for appsink s; sync=false lets the sink take data as it arrives while the live sources
  // set the pace.
  const std::string linea =
      "audiomixer name=m ! audio/x-raw,rate=44100,channels=2 ! volume name=v ! audioconvert ! "
      "audio/x-raw,format=F32LE,layout=interleaved,channels=2 ! identity name=averia ! audioconvert ! "
      "vorbisenc bitrate=128000 name=e ! oggmux ! appsink name=s sync=false " +
      fuentes;
  GError* error = nullptr;
  GstElement* t = gst_parse_launch(linea.c_str(), &error);
  if (!t || error) {
    registro(std::string("antena: no se pudo montar el sonido: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
    if (t) gst_object_unref(t);
    return;
  }
  auto c = std::make_unique<Cadena>();
  c->tuberia = t;
  c->volumen = gst_bin_get_by_name(GST_BIN(t), "v");
  if (GstElement* a = gst_bin_get_by_name(GST_BIN(t), "averia")) {
    GstPad* pad = gst_element_get_static_pad(a, "src");
    // The probe gets its own heap copy of the shared pointer, deleted by the destroy callback, so
    // the atomic stays alive as long as the probe.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, averiar, new std::shared_ptr<std::atomic<int>>(averia_),
                      [](gpointer d) { delete static_cast<std::shared_ptr<std::atomic<int>>*>(d); });
    gst_object_unref(pad);
    gst_object_unref(a);
  }
  if (c->volumen) g_object_set(c->volumen, "mute", mudo_ ? TRUE : FALSE, nullptr);
  if (GstElement* e = gst_bin_get_by_name(GST_BIN(t), "e")) {
    GstTagList* tags = titulo_.empty()
                           ? gst_tag_list_new_empty()
                           : gst_tag_list_new(GST_TAG_TITLE, titulo_.c_str(), GST_TAG_ARTIST, "vx demo", nullptr);
    gst_tag_setter_merge_tags(GST_TAG_SETTER(e), tags, GST_TAG_MERGE_REPLACE);
    gst_tag_list_unref(tags);
    gst_object_unref(e);
  }
  if (GstElement* s = gst_bin_get_by_name(GST_BIN(t), "s")) {
    GstAppSinkCallbacks cb{};
    cb.new_sample = muestra_nueva;
    // The appsink owns the Entrega and deletes it through the destroy callback; its lambda calls
    // back into this object only after the viva_ check on the executor.
    auto* entrega = new Entrega{ex_, viva_, [this](std::string b) { recibir_bytes(std::move(b)); }};
    gst_app_sink_set_callbacks(GST_APP_SINK(s), &cb, entrega, [](gpointer x) { delete static_cast<Entrega*>(x); });
    gst_object_unref(s);
  }
  gst_element_set_state(t, GST_STATE_PLAYING);
  cadena_ = std::move(c);
}

void Antena::recibir_bytes(std::string bytes) {
  // With more than 4u << 20 = 4194304 bytes queued, new chunks are dropped instead of growing the
  // queue.
  if (!conectada_ || en_cola_ > (4u << 20)) return;  // nobody to take it, or Icecast is not reading
  en_cola_ += bytes.size();
  cola_.push_back(std::move(bytes));
  // Cancelling the timer wakes emitir if it is waiting for data.
  aviso_.cancel();
}

// Connects to Icecast and asks for the mount as a source; the failure, or nothing.
asio::awaitable<std::string> Antena::abrir(tcp::socket& s) {
  tcp::resolver r(ex_);
  auto [e1, destinos] =
      co_await r.async_resolve(destino_.host, std::to_string(destino_.puerto), asio::as_tuple(asio::use_awaitable));
  if (e1) co_return e1.message();
  auto [e2, donde] = co_await asio::async_connect(s, destinos, asio::as_tuple(asio::use_awaitable));
  if (e2) co_return e2.message();
  const std::string pedido = "PUT " + destino_.montaje + " HTTP/1.1\r\nHost: " + destino_.host + ":" +
                             std::to_string(destino_.puerto) + "\r\nAuthorization: Basic " +
                             base64("source:" + destino_.clave) +
                             "\r\nUser-Agent: vx-demo-player\r\nContent-Type: application/ogg\r\n"
                             "Ice-Name: vx demo\r\nIce-Public: 0\r\nExpect: 100-continue\r\n\r\n";
  auto [e3, n3] = co_await asio::async_write(s, asio::buffer(pedido), asio::as_tuple(asio::use_awaitable));
  if (e3) co_return e3.message();
  std::string respuesta;
  auto [e4, n4] = co_await asio::async_read_until(s, asio::dynamic_buffer(respuesta, 4096), "\r\n\r\n",
                                                  asio::as_tuple(asio::use_awaitable));
  if (e4) co_return e4.message();
  const std::string estado = respuesta.substr(0, respuesta.find("\r\n"));
  // "HTTP/1.1 100 Continue" (or 200): the mount is ours.
  if (estado.rfind("HTTP/1.", 0) != 0 || (estado.find(" 100") != 8 && estado.find(" 200") != 8)) co_return estado;
  co_return std::string();
}

// Writes what the encoder gives until the connection fails; why it failed.
asio::awaitable<std::string> Antena::emitir(tcp::socket& s) {
  for (;;) {
    // With nothing queued, the timer is set never to expire and awaited; recibir_bytes cancels it,
    // and the loop checks the queue again.
    if (cola_.empty()) {
      aviso_.expires_at(std::chrono::steady_clock::time_point::max());
      co_await aviso_.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    // The chunk leaves the queue before the write, so recibir_bytes can keep adding while it is
    // written and en_cola_ stays in step.
    const std::string trozo = std::move(cola_.front());
    cola_.pop_front();
    en_cola_ -= trozo.size();
    auto [e, n] = co_await asio::async_write(s, asio::buffer(trozo), asio::as_tuple(asio::use_awaitable));
    if (e) co_return "conexión perdida: " + e.message();
  }
}

// The source connection, again 2 s after any loss.
asio::awaitable<void> Antena::enviar() {
  const std::string donde = "http://" + destino_.host + ":" + std::to_string(destino_.puerto) + destino_.montaje;
  std::string ultimo_fallo;
  for (;;) {
    tcp::socket s(ex_);
    std::string fallo = co_await abrir(s);
    if (fallo.empty()) {
      registro("icecast: emitiendo en " + donde);
      ultimo_fallo.clear();
      // conectada_ must be true before nueva_cadena, which builds nothing otherwise.
      conectada_ = true;
      nueva_cadena();  // a listener of this connection needs the stream's headers first
      fallo = co_await emitir(s);
      // After a loss the chain is ended and the queue emptied, so the next connection starts with
      // fresh headers and no stale audio.
      conectada_ = false;
      terminar_cadena();
      cola_.clear();
      en_cola_ = 0;
    }
    // A failure is logged only when its text differs from the previous one, so a server that stays
    // down is reported once rather than every 2 s; a successful connection clears it, so the next
    // loss is logged.
    if (fallo != ultimo_fallo) registro("icecast: " + donde + ": " + fallo + "; otro intento cada 2 s");
    ultimo_fallo = fallo;
    boost::system::error_code e;
    s.close(e);
    asio::steady_timer espera(ex_, 2s);
    co_await espera.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace vx::demo
