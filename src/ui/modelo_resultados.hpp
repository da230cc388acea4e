// The search results as a tree model for the results table: column 0 the name, 1 the duration,
// 2 the path, all text.
#pragma once

#include <gtkmm.h>

#include <vector>

#include "protocol.hpp"

namespace vx::ui {

Glib::RefPtr<Gtk::TreeModel> modelo_resultados(std::vector<protocol::ResultadoBusqueda> resultados);

}  // namespace vx::ui
