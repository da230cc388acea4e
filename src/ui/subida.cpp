// The windowed climb of a dropped track.
#include "ui/subida.hpp"

#include <algorithm>

namespace vx::ui {

Subida::Subida(std::string ruta, std::vector<protocol::TrackRemoto> antes, std::size_t destino, std::size_t ventana)
    : ruta_(std::move(ruta)),
      antes_(std::move(antes)),
      destino_(std::min(destino, antes_.size())),
      ventana_(std::max<std::size_t>(ventana, 1)),
      pos_(antes_.size()),
      hasta_(antes_.size()) {}

bool Subida::es_con_pista_en(const std::vector<protocol::TrackRemoto>& l, std::size_t q) const {
  if (l.size() != antes_.size() + 1 || q >= l.size() || l[q].ruta != ruta_) return false;
  for (std::size_t i = 0; i < q; ++i)
    if (!(l[i] == antes_[i])) return false;
  for (std::size_t i = q + 1; i < l.size(); ++i)
    if (!(l[i] == antes_[i - 1])) return false;
  return true;
}

Subida::Paso Subida::ventana_desde(std::size_t q) {
  Paso p;
  const std::size_t n = std::min(ventana_, q - destino_);
  for (std::size_t j = 0; j < n; ++j) p.pasos.push_back(q - j);
  hasta_ = q - n;
  return p;
}

Subida::Paso Subida::lista(const std::vector<protocol::TrackRemoto>& l) {
  if (!agregada_) {
    if (l == antes_) return {};  // not appended yet
    if (!es_con_pista_en(l, antes_.size())) return {{}, Fin::OtroCambio};
    agregada_ = true;
    pos_ = hasta_ = antes_.size();
    if (pos_ == destino_) return {{}, Fin::Llegada};
    return ventana_desde(pos_);
  }
  // The track lies between where the steps sent will take it and where it last was. The whole
  // list is compared only when a window ends: a change elsewhere in between is seen there, before
  // anything more is sent, and the lists in between stay cheap.
  std::optional<std::size_t> q;
  if (l.size() == antes_.size() + 1)
    for (std::size_t i = hasta_; i <= pos_ && i < l.size(); ++i)
      if (l[i].ruta == ruta_) {
        q = i;
        break;
      }
  if (!q) return {{}, Fin::OtroCambio};
  if (*q != hasta_) {
    pos_ = *q;
    return {};
  }
  if (!es_con_pista_en(l, *q)) return {{}, Fin::OtroCambio};
  pos_ = *q;
  if (pos_ == destino_) return {{}, Fin::Llegada};
  return ventana_desde(pos_);
}

}  // namespace vx::ui
