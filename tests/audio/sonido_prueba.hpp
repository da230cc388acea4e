// What the audio tests share: running the main context until something happens, and a file made
// by a GStreamer pipeline at test time.
#pragma once

#include <gst/gst.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "temporal.hpp"

// Runs the default main context until `listo()`, for at most `plazo`.
template <class F>
bool correr_hasta(F listo, std::chrono::milliseconds plazo) {
  const auto fin = std::chrono::steady_clock::now() + plazo;
  while (!listo()) {
    if (std::chrono::steady_clock::now() >= fin) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The bytes a pipeline description writes to `filesink location=<file>` (`{}` in `linea` stands
// for that file), once it has run to its end.
inline std::string grabar(const std::string& linea) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  Temporal dir;
  const auto ruta = dir.ruta() / "salida";
  std::string completa = linea;
  completa.replace(completa.find("{}"), 2, ruta.string());
  GError* e = nullptr;
  GstElement* t = gst_parse_launch(completa.c_str(), &e);
  if (!t) throw std::runtime_error(e ? e->message : "gst_parse_launch");
  gst_element_set_state(t, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(t);
  GstMessage* m =
      gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (m) gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(t, GST_STATE_NULL);
  gst_object_unref(t);
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
