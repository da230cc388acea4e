// The station's public stream decoded in the background (GStreamer): its level and loudness ten
// times a second, what it says about itself (codec, bit rate, title), why it fails, the new tries, and
// optionally its sound on this machine's output. Runs on the default GLib main context; every
// callback comes from there.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor.hpp"
#include "sonoridad.hpp"

namespace vx::monitor {

// Small owners of GStreamer references.
struct SoltarObjeto {
  void operator()(gpointer o) const { gst_object_unref(o); }
};
using Elemento = std::unique_ptr<GstElement, SoltarObjeto>;
using Pad = std::unique_ptr<GstPad, SoltarObjeto>;

class MonitorStream {
 public:
  // Levels of one interval, one per channel, in dBFS.
  struct Nivel {
    std::vector<double> rms, pico;
  };

  // Calls gst_init when nobody has yet.
  MonitorStream();
  ~MonitorStream();
  MonitorStream(const MonitorStream&) = delete;
  MonitorStream& operator=(const MonitorStream&) = delete;

  // The stream to watch ("" stops watching). A URL that is not http(s) is down at once, with its
  // cause, and nothing is tried.
  void fijar_url(const std::string& url);
  // Sound on this machine's output, at `porcentaje` (0..100 on the cubic scale of desktop mixers).
  // False when there is no output to play on (then nothing changes).
  bool escuchar(bool si);
  void volumen(unsigned porcentaje);
  bool escuchando() const { return escuchar_; }

  const EstadoStream& estado() const { return estado_; }
  const std::string& url() const { return url_; }

  std::function<void(const Nivel&)> al_nivel;
  // Loudness, true peak and correlation, every 100 ms of audio.
  std::function<void(const Medida&)> al_sonoridad;
  // The integrated loudness and its range start again (the operator's "Reiniciar").
  void reiniciar_sonoridad() { reiniciar_sonoridad_ = true; }
  std::function<void(const EstadoStream&)> al_estado;
  // A line for the log, never with the stream's password.
  std::function<void(const std::string&)> al_registro;

  // For tests: how long without data is a failure, and the delays between tries.
  std::chrono::milliseconds sin_datos = std::chrono::duration_cast<std::chrono::milliseconds>(kSinDatos);
  std::function<std::chrono::milliseconds(std::chrono::seconds)> escala_reintento = [](std::chrono::seconds s) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(s);
  };

  // Whether a sound server takes our output (tried for real: the default sink is not enough, it
  // falls back to a silent one).
  static bool hay_salida_de_audio();

 private:
  void construir();
  void desmontar();
  void fallar(Causa c, const std::string& detalle);
  void cambiar(const EstadoStream& e);
  void al_mensaje(GstMessage* m);
  void revisar_datos();
  bool montar_escucha();
  void desmontar_escucha();
  void registrar(const std::string& texto) const {
    if (al_registro) al_registro(texto);
  }

  static gboolean bus_cb(GstBus*, GstMessage* m, gpointer yo);
  static void pad_nuevo_cb(GstElement*, GstPad* pad, gpointer yo);
  static void tipo_desconocido_cb(GstElement* origen, GstPad*, GstCaps* caps, gpointer yo);
  static void fuente_cb(GstElement*, GstElement* fuente, gpointer yo);
  // A streaming thread: the measured branch's samples into the loudness meter.
  static GstPadProbeReturn muestras_cb(GstPad* pad, GstPadProbeInfo* info, gpointer yo);

  std::string url_;
  PartesUrl partes_;
  EstadoStream estado_;
  Reintentos reintentos_;
  Elemento tuberia_;
  GstElement* convertir_ = nullptr;  // owned by the pipeline
  GstElement* reparto_ = nullptr;    // the tee, owned by the pipeline
  GstElement* escucha_ = nullptr;    // the listening branch, owned by the pipeline while there
  Pad pad_escucha_;                  // the tee's pad that feeds it
  guint vigilancia_bus_ = 0, temporizador_ = 0, vigia_datos_ = 0;
  Reloj::time_point ultimo_dato_{};
  // Touched only by the streaming thread while the pipeline runs, and after it is joined.
  std::unique_ptr<Sonoridad> sonoridad_;
  std::atomic<bool> reiniciar_sonoridad_{false};
  bool escuchar_ = false;
  unsigned volumen_ = 80;
};

}  // namespace vx::monitor
