// The stream monitor's pipeline: uridecodebin ! audioconvert ! level ! tee ! queue ! audioconvert
// ! F32 ! fakesink (the loudness meter reads the samples on their way into the sink), and, while
// listening, tee ! queue ! audioconvert ! audioresample ! pulsesink.
#include "monitor_stream.hpp"

#include <gst/audio/audio.h>
#include <gst/audio/streamvolume.h>

#include <cmath>

namespace vx::monitor {
namespace {

// Ten level messages a second. The first one while connecting is what marks the stream as up, and
// each one feeds the no-data watch.
constexpr guint kIntervaloNivel = 100;  // ms between two levels

GstElement* crear(const char* fabrica, const char* nombre = nullptr) { return gst_element_factory_make(fabrica, nombre); }

// Reads one per-channel array of doubles from a level message, such as "rms" or "peak". A missing
// field or a value of another type gives an empty vector.
std::vector<double> dobles(const GstStructure* s, const char* campo) {
  std::vector<double> r;
  const GValue* v = gst_structure_get_value(s, campo);
  if (!v) return r;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the level element still posts a GValueArray
      if (G_VALUE_HOLDS(v, g_value_array_get_type())) {
    const auto* a = static_cast<const GValueArray*>(g_value_get_boxed(v));
    for (guint i = 0; a && i < a->n_values; ++i)
      r.push_back(g_value_get_double(g_value_array_get_nth(const_cast<GValueArray*>(a), i)));
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return r;
}

// Copies the tag's string and frees GStreamer's copy. A missing tag gives an empty string, which
// the TAG handler reads as "nothing new".
std::string cadena_de(const GstTagList* t, const char* etiqueta) {
  gchar* v = nullptr;
  if (!gst_tag_list_get_string(t, etiqueta, &v) || !v) return {};
  std::string r(v);
  g_free(v);
  return r;
}

// What removing the listening branch needs once its pad is idle; holds its own references.
struct Desmontaje {
  // Each of the four members holds its own reference, which the destructor drops, so deleting a
  // Desmontaje releases exactly what was taken for it.
  GstElement* tuberia;
  GstElement* reparto;
  GstElement* rama;
  GstPad* pad;
  ~Desmontaje() {
    gst_object_unref(pad);
    gst_object_unref(rama);
    gst_object_unref(reparto);
    gst_object_unref(tuberia);
  }
};

// A loudness figure on its way through the bus; a missing correlation travels as NaN.
GstStructure* estructura_de(const Medida& m) {
  // Carries the true peak per channel as numbered fields next to a channel count. For stereo the
  // structure has "canales"=2, "tp0" and "tp1".
  GstStructure* s = gst_structure_new("vx-sonoridad", "m", G_TYPE_DOUBLE, m.momentanea, "s", G_TYPE_DOUBLE, m.corto, "i",
                                      G_TYPE_DOUBLE, m.integrada, "lra", G_TYPE_DOUBLE, m.rango, "corr", G_TYPE_DOUBLE,
                                      m.correlacion.value_or(std::nan("")), "canales", G_TYPE_UINT,
                                      static_cast<guint>(m.pico_real.size()), nullptr);
  for (std::size_t c = 0; c < m.pico_real.size(); ++c)
    gst_structure_set(s, ("tp" + std::to_string(c)).c_str(), G_TYPE_DOUBLE, m.pico_real[c], nullptr);
  return s;
}

// The inverse of estructura_de, run on the main context. Any field that is absent keeps its
// default, Medida::kNada for the loudness figures and 0 for the range.
Medida medida_de(const GstStructure* s) {
  Medida m;
  const auto dbl = [s](const char* campo, double def) {
    double v = def;
    gst_structure_get_double(s, campo, &v);
    return v;
  };
  m.momentanea = dbl("m", Medida::kNada);
  m.corto = dbl("s", Medida::kNada);
  m.integrada = dbl("i", Medida::kNada);
  m.rango = dbl("lra", 0);
  // A NaN correlation is turned back into an empty optional, so mono or silent audio reports no
  // correlation at all.
  if (const double c = dbl("corr", std::nan("")); !std::isnan(c)) m.correlacion = c;
  guint canales = 0;
  gst_structure_get_uint(s, "canales", &canales);
  // At most 8 peak fields are read, whatever count the structure claims.
  for (guint c = 0; c < std::min(canales, 8u); ++c)
    m.pico_real.push_back(dbl(("tp" + std::to_string(c)).c_str(), Medida::kNada));
  return m;
}

}  // namespace

// gst_init is called only when GStreamer is not already initialised, so several monitors, or a
// host that set it up first, can share it.
MonitorStream::MonitorStream() {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
}

// desmontar does not touch the retry timer, so the destructor removes it too. Otherwise a pending
// retry could call construir on a destroyed object.
MonitorStream::~MonitorStream() {
  desmontar();
  if (temporizador_) g_source_remove(temporizador_);
}

// Builds a throwaway pulsesink and takes it to READY and back to NULL. Only a change that reports
// SUCCESS counts as an output.
bool MonitorStream::hay_salida_de_audio() {
  Elemento s(crear("pulsesink"));
  if (!s) return false;
  // Opening the device connects to the sound server; without one the change fails at once.
  const bool si = gst_element_set_state(s.get(), GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
  gst_element_set_state(s.get(), GST_STATE_NULL);
  return si;
}

void MonitorStream::fijar_url(const std::string& url) {
  // Setting the same URL again is a no-op unless the monitor is off. An empty URL while off falls
  // through and logs "apagado" again.
  if (url == url_ && estado_.fase != Fase::apagado) return;
  url_ = url;
  partes_ = partir(url);
  desmontar();
  if (temporizador_) {
    g_source_remove(temporizador_);
    temporizador_ = 0;
  }
  // A new URL starts its delays from 1 s again, whatever the old URL had reached.
  reintentos_.exito();
  if (url.empty()) {
    registrar("monitor: apagado");
    cambiar(EstadoStream{});
    return;
  }
  if (!url_valida(url)) {
    // The URL is logged through para_mostrar so its password never reaches the log.
    registrar("monitor: URL no válida: " + para_mostrar(url));
    EstadoStream e;
    e.fase = Fase::caido;
    e.causa = Causa::url_no_valida;
    cambiar(e);
    return;
  }
  construir();
}

void MonitorStream::cambiar(const EstadoStream& e) {
  estado_ = e;
  if (al_estado) al_estado(estado_);
}

void MonitorStream::construir() {
  // Starts from no pipeline, and announces "conectando" before anything can fail. A failure below
  // then replaces that state through fallar.
  desmontar();
  EstadoStream e;
  e.fase = Fase::conectando;
  cambiar(e);
  registrar("monitor: conectando a " + para_mostrar(url_));

  Elemento tuberia(gst_pipeline_new("monitor"));
  GstElement* fuente = crear("uridecodebin", "fuente");
  GstElement* convertir = crear("audioconvert");
  GstElement* nivel = crear("level");
  GstElement* reparto = crear("tee");
  GstElement* cola = crear("queue");
  GstElement* a_flotante = crear("audioconvert");
  GstElement* flotante = crear("capsfilter");
  GstElement* sumidero = crear("fakesink");
  // If any element is missing, the ones that were created are unreffed one by one, since none is
  // in a bin yet. The failure then goes through the normal retry path.
  if (!fuente || !convertir || !nivel || !reparto || !cola || !a_flotante || !flotante || !sumidero) {
    for (GstElement* x : {fuente, convertir, nivel, reparto, cola, a_flotante, flotante, sumidero})
      if (x) gst_object_unref(x);
    fallar(Causa::otra,
           "falta un elemento de GStreamer (uridecodebin, audioconvert, level, tee, queue, capsfilter, fakesink)");
    return;
  }
  GstCaps* f32 = gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved");
  g_object_set(flotante, "caps", f32, nullptr);
  gst_caps_unref(f32);
  // The source gets the URL without credentials; user and password are handed over in fuente_cb.
  g_object_set(fuente, "uri", partes_.sin_credenciales.c_str(), nullptr);
  // The level interval is in nanoseconds: 100 × GST_MSECOND.
  g_object_set(nivel, "interval", static_cast<guint64>(kIntervaloNivel) * GST_MSECOND, "post-messages", TRUE, nullptr);
  // Lets the tee keep running while it has no linked listening pad, that is, when listening is off
  // or its branch is being removed.
  g_object_set(reparto, "allow-not-linked", TRUE, nullptr);
  // Measured as it would be heard: at the clock's pace, so a burst at the start is not a burst of levels.
  g_object_set(sumidero, "sync", TRUE, nullptr);
  gst_bin_add_many(GST_BIN(tuberia.get()), fuente, convertir, nivel, reparto, cola, a_flotante, flotante, sumidero, nullptr);
  if (!gst_element_link_many(convertir, nivel, reparto, cola, a_flotante, flotante, sumidero, nullptr)) {
    fallar(Causa::otra, "no se pudo montar la medición");
    return;
  }
  // The loudness probe sits on the fakesink's sink pad, after the capsfilter, so the samples it
  // sees are already F32LE interleaved.
  Pad muestras(gst_element_get_static_pad(sumidero, "sink"));
  gst_pad_add_probe(muestras.get(), GST_PAD_PROBE_TYPE_BUFFER, muestras_cb, this, nullptr);
  g_signal_connect(fuente, "pad-added", G_CALLBACK(pad_nuevo_cb), this);
  g_signal_connect(fuente, "unknown-type", G_CALLBACK(tipo_desconocido_cb), this);
  g_signal_connect(fuente, "source-setup", G_CALLBACK(fuente_cb), this);
  GstBus* bus = gst_element_get_bus(tuberia.get());
  // The bus watch is added on the default main context, so al_mensaje runs there. Its id is kept
  // so desmontar can remove it.
  vigilancia_bus_ = gst_bus_add_watch(bus, bus_cb, this);
  gst_object_unref(bus);
  tuberia_ = std::move(tuberia);
  convertir_ = convertir;
  reparto_ = reparto;
  // A listening request survives a rebuild. If the new branch cannot be built, listening is turned
  // off rather than the stream failing.
  if (escuchar_ && !montar_escucha()) escuchar_ = false;
  // The no-data clock starts at build time. With the default 15 s, a stream that never sends a
  // level fails about 15 s later, within the 200 ms polling step.
  ultimo_dato_ = Reloj::now();
  vigia_datos_ = g_timeout_add(
      200,
      [](gpointer yo) -> gboolean {
        static_cast<MonitorStream*>(yo)->revisar_datos();
        return G_SOURCE_CONTINUE;
      },
      this);
  gst_element_set_state(tuberia_.get(), GST_STATE_PLAYING);  // a failure arrives on the bus
}

void MonitorStream::desmontar() {
  if (vigia_datos_) {
    g_source_remove(vigia_datos_);
    vigia_datos_ = 0;
  }
  if (vigilancia_bus_) {
    g_source_remove(vigilancia_bus_);
    vigilancia_bus_ = 0;
  }
  if (tuberia_) {
    // Joins the streaming threads: no callback of this pipeline runs after this.
    gst_element_set_state(tuberia_.get(), GST_STATE_NULL);
    // The tee's request pad for listening is released before the pipeline reference is dropped.
    if (pad_escucha_) gst_element_release_request_pad(reparto_, pad_escucha_.get());
    pad_escucha_.reset();
    tuberia_.reset();
  }
  // The next pipeline makes a new meter on its first buffer, so integrated loudness starts over
  // with each connection.
  sonoridad_.reset();  // the streaming threads are joined
  convertir_ = reparto_ = escucha_ = nullptr;
}

void MonitorStream::fallar(Causa c, const std::string& detalle) {
  desmontar();
  // escala_reintento turns the delay into milliseconds. By default it is 1:1, so the first failure
  // after a success waits 1000 ms and the sixth waits 30000 ms.
  const auto espera = escala_reintento(reintentos_.siguiente());
  registrar("monitor: stream caído: " + texto_causa(c, detalle) + "; otro intento en " + std::to_string(espera.count()) +
            " ms");
  EstadoStream e;
  e.fase = Fase::caido;
  e.causa = c;
  e.detalle = detalle;
  e.reintento = Reloj::now() + espera;
  // Only one retry timer is pending at any time, so a second failure before the timer fires
  // replaces it.
  if (temporizador_) g_source_remove(temporizador_);
  temporizador_ = g_timeout_add(
      static_cast<guint>(espera.count()),
      [](gpointer yo) -> gboolean {
        auto* m = static_cast<MonitorStream*>(yo);
        // The id is cleared before construir because that call may reach fallar. fallar would
        // otherwise remove this source while it is still being dispatched.
        m->temporizador_ = 0;
        m->construir();
        return G_SOURCE_REMOVE;
      },
      this);
  cambiar(e);
}

void MonitorStream::revisar_datos() {
  // Only connecting or up streams are watched; a down or stopped monitor has no data to wait for.
  if ((estado_.fase == Fase::conectando || estado_.fase == Fase::arriba) && Reloj::now() - ultimo_dato_ >= sin_datos)
    fallar(Causa::sin_datos, "");
}

gboolean MonitorStream::bus_cb(GstBus*, GstMessage* m, gpointer yo) {
  static_cast<MonitorStream*>(yo)->al_mensaje(m);
  return G_SOURCE_CONTINUE;
}

void MonitorStream::al_mensaje(GstMessage* m) {
  switch (GST_MESSAGE_TYPE(m)) {
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(m, &error, nullptr);  // the debug text carries the URL: never read
      const std::string texto = error ? error->message : "error";
      const GQuark dominio = error ? error->domain : 0;
      const gint codigo = error ? error->code : 0;
      if (error) g_error_free(error);
      // An error from inside the listening bin only ends listening. The measuring pipeline keeps
      // its state and is not retried.
      if (escucha_ && gst_object_has_as_ancestor(GST_MESSAGE_SRC(m), GST_OBJECT(escucha_))) {
        // The sound output failed (its server went away): measuring goes on.
        registrar("monitor: la salida de audio falló: " + texto);
        desmontar_escucha();
        escuchar_ = false;
        // Calls al_estado again with the unchanged state; this is how listeners learn that
        // escuchando() is now false.
        cambiar(estado_);
        return;
      }
      // Only NOT_FOUND and NOT_AUTHORIZED resource errors get their own causes. Every other error
      // keeps the library's message as its detail.
      if (dominio == GST_RESOURCE_ERROR && codigo == GST_RESOURCE_ERROR_NOT_FOUND) fallar(Causa::no_encontrado, "");
      else if (dominio == GST_RESOURCE_ERROR && codigo == GST_RESOURCE_ERROR_NOT_AUTHORIZED)
        fallar(Causa::acceso_denegado, "");
      else fallar(Causa::otra, texto);
      return;
    }
    case GST_MESSAGE_EOS: fallar(Causa::fin_del_stream, ""); return;
    case GST_MESSAGE_APPLICATION: {
      const GstStructure* s = gst_message_get_structure(m);
      if (s && gst_structure_has_name(s, "vx-sonoridad")) {
        // Loudness figures posted by muestras_cb from the streaming thread arrive here, in order
        // with the level messages.
        if (al_sonoridad) al_sonoridad(medida_de(s));
        return;
      }
      if (!s || !gst_structure_has_name(s, "vx-tipo-desconocido")) return;
      const std::string tipo = gst_structure_get_string(s, "tipo") ? gst_structure_get_string(s, "tipo") : "?";
      // A server that answers with a page, not a stream: no decoder is missing.
      if (tipo.rfind("text/", 0) == 0) fallar(Causa::no_es_audio, tipo);
      else fallar(Causa::falta_decodificador, tipo);
      return;
    }
    case GST_MESSAGE_ELEMENT: {
      const GstStructure* s = gst_message_get_structure(m);
      if (!s || !gst_structure_has_name(s, "level")) return;
      // Any level message proves data is flowing. The first one while connecting moves the state
      // to up, keeping codec and title, and resets the delays.
      Nivel n{dobles(s, "rms"), dobles(s, "peak")};
      ultimo_dato_ = Reloj::now();
      if (estado_.fase == Fase::conectando) {
        reintentos_.exito();
        EstadoStream e = estado_;
        e.fase = Fase::arriba;
        registrar("monitor: stream en el aire");
        cambiar(e);
      }
      if (al_nivel) al_nivel(n);
      return;
    }
    case GST_MESSAGE_TAG: {
      GstTagList* t = nullptr;
      gst_message_parse_tag(m, &t);
      EstadoStream e = estado_;
      if (auto codec = cadena_de(t, GST_TAG_AUDIO_CODEC); !codec.empty()) e.codec = codec;
      guint bps = 0;
      // The bit rate is rounded to the nearest kbps: 127 600 bps gives (127600+500)/1000 = 128.
      // The nominal rate always wins; the plain bitrate is used only while none is known.
      if (gst_tag_list_get_uint(t, GST_TAG_NOMINAL_BITRATE, &bps) && bps) e.kbps = (bps + 500) / 1000;
      else if (gst_tag_list_get_uint(t, GST_TAG_BITRATE, &bps) && bps && !e.kbps) e.kbps = (bps + 500) / 1000;
      if (auto titulo = cadena_de(t, GST_TAG_TITLE); !titulo.empty()) e.titulo = titulo;
      gst_tag_list_unref(t);
      // al_estado fires only when codec, bit rate or title actually changed, since many streams
      // repeat tags with every block.
      if (e.codec != estado_.codec || e.kbps != estado_.kbps || e.titulo != estado_.titulo) cambiar(e);
      return;
    }
    default: return;
  }
}

// A streaming thread: link the decoded audio, leave anything else.
void MonitorStream::pad_nuevo_cb(GstElement*, GstPad* pad, gpointer yo) {
  auto* m = static_cast<MonitorStream*>(yo);
  // Uses the negotiated caps, or else the pad's possible caps. Only a first structure named
  // audio/x-raw… counts as decoded audio.
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const bool audio = caps && gst_caps_get_size(caps) > 0 &&
                     g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/x-raw");
  if (caps) gst_caps_unref(caps);
  if (!audio) return;
  Pad entrada(gst_element_get_static_pad(m->convertir_, "sink"));
  // Only the first audio pad is linked. Later audio pads, and all non-audio pads, stay unlinked.
  if (!gst_pad_is_linked(entrada.get())) gst_pad_link(pad, entrada.get());
}

GstPadProbeReturn MonitorStream::muestras_cb(GstPad* pad, GstPadProbeInfo* info, gpointer yo) {
  auto* m = static_cast<MonitorStream*>(yo);
  GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  GstAudioInfo formato;
  const bool leido = caps && gst_audio_info_from_caps(&formato, caps);
  if (caps) gst_caps_unref(caps);
  // Anything that is not F32LE is passed on unmeasured; the capsfilter upstream is what makes
  // F32LE the normal case.
  if (!b || !leido || GST_AUDIO_INFO_FORMAT(&formato) != GST_AUDIO_FORMAT_F32LE) return GST_PAD_PROBE_OK;
  const auto canales = static_cast<unsigned>(GST_AUDIO_INFO_CHANNELS(&formato));
  const auto frecuencia = static_cast<unsigned>(GST_AUDIO_INFO_RATE(&formato));
  // The meter is rebuilt whenever the channel count or sample rate changes. A constructor that
  // throws leaves no meter, and the audio still flows.
  if (!m->sonoridad_ || m->sonoridad_->canales() != canales || m->sonoridad_->frecuencia() != frecuencia) {
    try {
      m->sonoridad_ = std::make_unique<Sonoridad>(canales, frecuencia);
    } catch (const std::exception&) {
      m->sonoridad_.reset();  // a format the meter does not take: no loudness, the rest goes on
      return GST_PAD_PROBE_OK;
    }
  }
  // exchange(false) lets the main thread's request be taken exactly once, here on the streaming
  // thread, before the next samples are fed.
  if (m->reiniciar_sonoridad_.exchange(false)) m->sonoridad_->reiniciar();
  GstMapInfo mapa;
  if (!gst_buffer_map(b, &mapa, GST_MAP_READ)) return GST_PAD_PROBE_OK;
  // Frames are bytes divided by 4 × channels: 4096 bytes of stereo is 512 frames, and any trailing
  // partial frame is ignored.
  const std::size_t cuadros = mapa.size / (sizeof(float) * canales);
  GstElement* sumidero = gst_pad_get_parent_element(pad);
  m->sonoridad_->alimentar(reinterpret_cast<const float*>(mapa.data), cuadros, [&](const Medida& x) {
    // Each finished figure is posted on the sink's bus from this thread, which carries it to the
    // main context through al_mensaje.
    if (sumidero) gst_element_post_message(sumidero, gst_message_new_application(GST_OBJECT(sumidero), estructura_de(x)));
  });
  if (sumidero) gst_object_unref(sumidero);
  gst_buffer_unmap(b, &mapa);
  return GST_PAD_PROBE_OK;
}

// A streaming thread: said to the main context through the bus, in order with the rest.
void MonitorStream::tipo_desconocido_cb(GstElement* origen, GstPad*, GstCaps* caps, gpointer) {
  // The type name comes from the first caps structure, or "?" when there are no caps.
  const gchar* tipo = caps && gst_caps_get_size(caps) > 0 ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "?";
  gst_element_post_message(
      origen, gst_message_new_application(GST_OBJECT(origen),
                                          gst_structure_new("vx-tipo-desconocido", "tipo", G_TYPE_STRING, tipo, nullptr)));
}

// The HTTP source: credentials apart from the URL, no retries of its own (a live mount refuses the
// range request they use: the whole pipeline is built again instead), and a timeout longer than
// ours, so that no data for kSinDatos is what the operator reads.
void MonitorStream::fuente_cb(GstElement*, GstElement* fuente, gpointer yo) {
  auto* m = static_cast<MonitorStream*>(yo);
  GObjectClass* clase = G_OBJECT_GET_CLASS(fuente);
  // A property is set only when the source element has it, and credentials only when the URL had
  // them.
  if (g_object_class_find_property(clase, "user-id") && !m->partes_.usuario.empty())
    g_object_set(fuente, "user-id", m->partes_.usuario.c_str(), nullptr);
  if (g_object_class_find_property(clase, "user-pw") && !m->partes_.clave.empty())
    g_object_set(fuente, "user-pw", m->partes_.clave.c_str(), nullptr);
  if (g_object_class_find_property(clase, "retries")) g_object_set(fuente, "retries", 0, nullptr);
  if (g_object_class_find_property(clase, "timeout"))
    g_object_set(fuente, "timeout",
                 static_cast<guint>(std::chrono::duration_cast<std::chrono::seconds>(m->sin_datos).count() + 15), nullptr);
}

bool MonitorStream::escuchar(bool si) {
  // Asking for the current state again succeeds without doing anything.
  if (si == escuchar_) return true;
  if (si) {
    // The output is probed before anything changes, so a false return leaves both the flag and the
    // pipeline as they were.
    if (!hay_salida_de_audio()) {
      registrar("monitor: sin salida de audio");
      return false;
    }
    escuchar_ = true;
    // Without a pipeline only the flag is set, and construir mounts the branch when it builds the
    // next one.
    if (tuberia_ && !montar_escucha()) {
      escuchar_ = false;
      return false;
    }
    registrar("monitor: escuchando");
  } else {
    desmontar_escucha();
    escuchar_ = false;
    registrar("monitor: escucha apagada");
  }
  return true;
}

void MonitorStream::volumen(unsigned porcentaje) {
  // Values above 100 are clamped, so 150 becomes 100. The level is stored even when not listening
  // and used for the next branch.
  volumen_ = std::min(porcentaje, 100u);
  if (!escucha_) return;
  // The sink is found by the name "salida" given in montar_escucha, and the reference the lookup
  // returns is dropped afterwards.
  if (GstElement* s = gst_bin_get_by_name(GST_BIN(escucha_), "salida")) {
    gst_stream_volume_set_volume(GST_STREAM_VOLUME(s), GST_STREAM_VOLUME_FORMAT_CUBIC, volumen_ / 100.0);
    gst_object_unref(s);
  }
}

bool MonitorStream::montar_escucha() {
  GstElement* rama = gst_bin_new("escucha");
  GstElement* cola = crear("queue");
  GstElement* convertir = crear("audioconvert");
  GstElement* remuestrear = crear("audioresample");
  GstElement* salida = crear("pulsesink", "salida");
  if (!cola || !convertir || !remuestrear || !salida) {
    for (GstElement* x : {cola, convertir, remuestrear, salida})
      if (x) gst_object_unref(x);
    gst_object_unref(rama);
    return false;
  }
  // Never holds the measurement back: a slow output loses old audio, not the meters.
  g_object_set(cola, "leaky", 2, "max-size-time", static_cast<guint64>(2 * GST_SECOND), nullptr);
  g_object_set(salida, "client-name", "vx-client", nullptr);
  gst_stream_volume_set_volume(GST_STREAM_VOLUME(salida), GST_STREAM_VOLUME_FORMAT_CUBIC, volumen_ / 100.0);
  gst_bin_add_many(GST_BIN(rama), cola, convertir, remuestrear, salida, nullptr);
  gst_element_link_many(cola, convertir, remuestrear, salida, nullptr);
  Pad entrada(gst_element_get_static_pad(cola, "sink"));
  // A ghost pad gives the bin a "sink" pad, so the tee's request pad can link to the branch as one
  // element.
  gst_element_add_pad(rama, gst_ghost_pad_new("sink", entrada.get()));
  gst_bin_add(GST_BIN(tuberia_.get()), rama);
  Pad pad(gst_element_request_pad_simple(reparto_, "src_%u"));
  Pad destino(gst_element_get_static_pad(rama, "sink"));
  // If the tee gives no pad, or linking fails, the pad is given back and the bin is removed from
  // the pipeline, which drops it.
  if (!pad || gst_pad_link(pad.get(), destino.get()) != GST_PAD_LINK_OK) {
    if (pad) gst_element_release_request_pad(reparto_, pad.get());
    gst_bin_remove(GST_BIN(tuberia_.get()), rama);
    return false;
  }
  // The branch is brought to the running pipeline's state; it was added while the pipeline was
  // already playing.
  gst_element_sync_state_with_parent(rama);
  escucha_ = rama;
  pad_escucha_ = std::move(pad);
  return true;
}

// The branch goes once no buffer is on its way into it; the rest is done on the main context.
void MonitorStream::desmontar_escucha() {
  if (!escucha_ || !tuberia_) return;
  auto* d = new Desmontaje{GST_ELEMENT(gst_object_ref(tuberia_.get())), GST_ELEMENT(gst_object_ref(reparto_)),
                           GST_ELEMENT(gst_object_ref(escucha_)), pad_escucha_.release()};
  escucha_ = nullptr;
  // The idle probe runs once no buffer is passing the tee pad. That may be at once on this thread,
  // or later on a streaming thread, which is why the unlink happens inside it.
  gst_pad_add_probe(
      d->pad, GST_PAD_PROBE_TYPE_IDLE,
      [](GstPad* pad, GstPadProbeInfo*, gpointer datos) {
        auto* x = static_cast<Desmontaje*>(datos);
        if (GstPad* par = gst_pad_get_peer(pad)) {
          gst_pad_unlink(pad, par);
          gst_object_unref(par);
        }
        // The main-context step gets its own Desmontaje with fresh references, because d is
        // deleted as soon as this probe is removed.
        auto* resto = new Desmontaje{GST_ELEMENT(gst_object_ref(x->tuberia)), GST_ELEMENT(gst_object_ref(x->reparto)),
                                     GST_ELEMENT(gst_object_ref(x->rama)), GST_PAD(gst_object_ref(pad))};
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer y) -> gboolean {
              auto* r = static_cast<Desmontaje*>(y);
              gst_element_set_state(r->rama, GST_STATE_NULL);
              // The parent checks skip removal when desmontar has already torn the pipeline down,
              // or has already released the pad, before this idle callback runs.
              if (GST_OBJECT_PARENT(r->rama) == GST_OBJECT(r->tuberia)) gst_bin_remove(GST_BIN(r->tuberia), r->rama);
              if (GST_OBJECT_PARENT(r->pad) == GST_OBJECT(r->reparto)) gst_element_release_request_pad(r->reparto, r->pad);
              return G_SOURCE_REMOVE;
            },
            resto, [](gpointer y) { delete static_cast<Desmontaje*>(y); });
        // Removing the probe runs its destroy notify, which deletes d and drops its references.
        return GST_PAD_PROBE_REMOVE;
      },
      d, [](gpointer x) { delete static_cast<Desmontaje*>(x); });
}

}  // namespace vx::monitor
