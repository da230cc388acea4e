// Translation tables and the language decision.
#include "i18n.hpp"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include "json.hpp"

namespace vx::i18n {
namespace {

// Every table holds the same keys in the same order (checked below).
constexpr std::size_t kClaves = 94;
using Tabla = std::array<std::pair<std::string_view, const char*>, kClaves>;

constexpr Tabla kEs = {{
    {"win.title", "Vorlix Client"},
    {"tab.player", "▶ Player"},
    {"tab.search", "🔍 Búsqueda"},
    {"tab.parrilla", "📅 Parrilla"},
    {"tab.botonera", "🎛 Botonera"},
    {"tab.pautaje", "📋 Pautaje"},
    {"tab.comercios", "📢 Comercios"},
    {"tab.reportes", "📊 Reportes"},
    {"btn.connect", "Conectar"},
    {"btn.disconnect", "Desconectar"},
    {"btn.save", "Guardar"},
    {"btn.cancel", "Cancelar"},
    {"btn.ok", "OK"},
    {"conn.server", "Servidor:"},
    {"conn.port", "Puerto:"},
    {"conn.token", "Token:"},
    {"conn.auto", "Conectar automáticamente al iniciar"},
    {"conn.lan", "🖧 LAN"},
    {"conn.internet", "🌍 Internet (relay)"},
    {"conn.relay_id", "ID de relay (8 dígitos):"},
    {"conn.status_off", "● Desconectado"},
    {"conn.status_on", "● Conectado"},
    {"conn.connecting", "○ Conectando…"},
    {"lang.label", "Idioma:"},
    {"lang.auto", "Automático"},
    {"lang.restart_title", "Reiniciar para aplicar"},
    {"lang.restart_body", "El idioma se aplicará la próxima vez que se inicie vx-client."},
    {"player.siguiente", "A continuación: {}"},
    {"player.restante", "Tiempo restante"},
    {"player.fin_pista", "Fin de pista"},
    {"aviso.perdida", "Conexión con el player perdida a las {}. Reintentando…"},
    {"aviso.titulo", "Conexión con el player perdida"},
    {"pref.titulo", "Preferencias"},
    {"pref.aviso_fin", "Aviso de fin de pista (segundos antes del final, 0 = sin aviso):"},
    {"pref.avisos", "Avisar en el escritorio si se pierde la conexión"},
    {"pref.atajos", "Teclas F1–F12 para los primeros botones de la botonera"},
    {"pref.cerrar", "Cerrar"},
    {"atajos.titulo", "Atajos de teclado"},
    {"atajos.ventana", "Ventana"},
    {"atajos.pestanas", "Ir a las pestañas 1 a 6"},
    {"atajos.buscar", "Ir a la búsqueda"},
    {"atajos.ayuda", "Mostrar estos atajos"},
    {"atajos.botonera", "Botonera"},
    {"atajos.disparar", "Disparar los botones 1 a 12"},
    {"atajos.editar_boton", "Editar el botón enfocado"},
    {"atajos.playlist", "Playlist"},
    {"atajos.reproducir", "Reproducir ahora la pista enfocada"},
    {"atajos.subir", "Subir"},
    {"atajos.bajar", "Bajar"},
    {"atajos.eliminar", "Eliminar"},
    {"atajos.colas", "Colas"},
    {"atajos.eliminar_cola", "Eliminar de la cola"},
    {"atajos.busqueda", "Resultados de la búsqueda"},
    {"atajos.menu", "Menú de la fila"},
    {"atajos.copiar", "Copiar la ruta"},
    {"atajos.editores", "Parrilla y pautaje"},
    {"atajos.editar", "Editar la entrada del pautaje"},
    {"atajos.buscar_atajo", "Buscar un atajo"},
    {"monitor.apagado", "Monitor apagado"},
    {"monitor.conectando", "Conectando al stream…"},
    {"monitor.en_el_aire", "En el aire"},
    {"monitor.caido", "Stream caído: {}"},
    {"monitor.reintento", "reintento en {} s"},
    {"monitor.silencio_desde", "Silencio desde {}"},
    {"monitor.en_el_stream", "En el stream: {}"},
    {"monitor.url_no_valida", "URL no válida: solo http:// o https://"},
    {"monitor.no_es_audio", "no es audio"},
    {"monitor.no_encontrado", "no encontrado (404)"},
    {"monitor.acceso_denegado", "acceso denegado (401)"},
    {"monitor.falta_decodificador", "falta el decodificador de {}"},
    {"monitor.sin_datos", "sin datos durante 15 s"},
    {"monitor.fin_del_stream", "fin del stream"},
    {"monitor.escuchar", "🎧 Escuchar"},
    {"monitor.escuchar_nombre", "Escuchar el stream"},
    {"monitor.escuchar_ayuda", "Escuchar el stream en este equipo"},
    {"monitor.sin_salida", "Sin salida de audio"},
    {"monitor.nivel", "Nivel"},
    {"monitor.nivel_izq", "Nivel izquierdo"},
    {"monitor.nivel_der", "Nivel derecho"},
    {"alarma.silencio", "Silencio en el aire desde {}"},
    {"alarma.silencio_titulo", "Silencio en el aire"},
    {"alarma.caido", "Stream caído desde {}"},
    {"alarma.caido_titulo", "Stream caído"},
    {"pref.monitor", "Monitor del aire"},
    {"pref.stream_url", "Stream de la emisora (http:// o https://, vacío = sin monitor):"},
    {"pref.stream_clave", "Contraseña del stream:"},
    {"pref.silencio_db", "Silencio por debajo de (dBFS):"},
    {"pref.silencio_segundos", "Alarma tras (segundos):"},
    {"pref.escucha_volumen", "Volumen de escucha en este equipo (%):"},
    {"monitor.estado", "Estado del monitor"},
    {"visor.guardar", "Guardar…"},
    {"visor.guardar_titulo", "Guardar reporte"},
    {"visor.guardado", "Guardado en {}"},
    {"visor.no_guardado", "No se pudo guardar: {}"},
}};

constexpr Tabla kEn = {{
    {"win.title", "Vorlix Client"},
    {"tab.player", "▶ Player"},
    {"tab.search", "🔍 Search"},
    {"tab.parrilla", "📅 Schedule"},
    {"tab.botonera", "🎛 Buttons"},
    {"tab.pautaje", "📋 Ad schedule"},
    {"tab.comercios", "📢 Ads"},
    {"tab.reportes", "📊 Reports"},
    {"btn.connect", "Connect"},
    {"btn.disconnect", "Disconnect"},
    {"btn.save", "Save"},
    {"btn.cancel", "Cancel"},
    {"btn.ok", "OK"},
    {"conn.server", "Server:"},
    {"conn.port", "Port:"},
    {"conn.token", "Token:"},
    {"conn.auto", "Connect automatically at startup"},
    {"conn.lan", "🖧 LAN"},
    {"conn.internet", "🌍 Internet (relay)"},
    {"conn.relay_id", "Relay ID (8 digits):"},
    {"conn.status_off", "● Disconnected"},
    {"conn.status_on", "● Connected"},
    {"conn.connecting", "○ Connecting…"},
    {"lang.label", "Language:"},
    {"lang.auto", "Automatic"},
    {"lang.restart_title", "Restart to apply"},
    {"lang.restart_body", "The language change will take effect next time vx-client starts."},
    {"player.siguiente", "Up next: {}"},
    {"player.restante", "Time left"},
    {"player.fin_pista", "End of track"},
    {"aviso.perdida", "Connection to the player lost at {}. Retrying…"},
    {"aviso.titulo", "Connection to the player lost"},
    {"pref.titulo", "Preferences"},
    {"pref.aviso_fin", "End-of-track warning (seconds before the end, 0 = off):"},
    {"pref.avisos", "Desktop notification when the connection is lost"},
    {"pref.atajos", "Keys F1–F12 for the first buttons of the board"},
    {"pref.cerrar", "Close"},
    {"atajos.titulo", "Keyboard shortcuts"},
    {"atajos.ventana", "Window"},
    {"atajos.pestanas", "Go to tabs 1 to 6"},
    {"atajos.buscar", "Go to the search"},
    {"atajos.ayuda", "Show these shortcuts"},
    {"atajos.botonera", "Button board"},
    {"atajos.disparar", "Fire buttons 1 to 12"},
    {"atajos.editar_boton", "Edit the focused button"},
    {"atajos.playlist", "Playlist"},
    {"atajos.reproducir", "Play the focused track now"},
    {"atajos.subir", "Move up"},
    {"atajos.bajar", "Move down"},
    {"atajos.eliminar", "Remove"},
    {"atajos.colas", "Queues"},
    {"atajos.eliminar_cola", "Remove from the queue"},
    {"atajos.busqueda", "Search results"},
    {"atajos.menu", "The row's menu"},
    {"atajos.copiar", "Copy the path"},
    {"atajos.editores", "Schedule and ad schedule"},
    {"atajos.editar", "Edit the schedule entry"},
    {"atajos.buscar_atajo", "Search the shortcuts"},
    {"monitor.apagado", "Monitor off"},
    {"monitor.conectando", "Connecting to the stream…"},
    {"monitor.en_el_aire", "On air"},
    {"monitor.caido", "Stream down: {}"},
    {"monitor.reintento", "retrying in {} s"},
    {"monitor.silencio_desde", "Silence since {}"},
    {"monitor.en_el_stream", "On the stream: {}"},
    {"monitor.url_no_valida", "Invalid URL: only http:// or https://"},
    {"monitor.no_es_audio", "not audio"},
    {"monitor.no_encontrado", "not found (404)"},
    {"monitor.acceso_denegado", "access denied (401)"},
    {"monitor.falta_decodificador", "no decoder for {}"},
    {"monitor.sin_datos", "no data for 15 s"},
    {"monitor.fin_del_stream", "end of stream"},
    {"monitor.escuchar", "🎧 Listen"},
    {"monitor.escuchar_nombre", "Listen to the stream"},
    {"monitor.escuchar_ayuda", "Listen to the stream on this computer"},
    {"monitor.sin_salida", "No audio output"},
    {"monitor.nivel", "Level"},
    {"monitor.nivel_izq", "Left level"},
    {"monitor.nivel_der", "Right level"},
    {"alarma.silencio", "Dead air since {}"},
    {"alarma.silencio_titulo", "Dead air"},
    {"alarma.caido", "Stream down since {}"},
    {"alarma.caido_titulo", "Stream down"},
    {"pref.monitor", "Air monitor"},
    {"pref.stream_url", "Station stream (http:// or https://, empty = no monitor):"},
    {"pref.stream_clave", "Stream password:"},
    {"pref.silencio_db", "Silence below (dBFS):"},
    {"pref.silencio_segundos", "Alarm after (seconds):"},
    {"pref.escucha_volumen", "Listening volume on this computer (%):"},
    {"monitor.estado", "Monitor state"},
    {"visor.guardar", "Save…"},
    {"visor.guardar_titulo", "Save report"},
    {"visor.guardado", "Saved to {}"},
    {"visor.no_guardado", "Could not save: {}"},
}};

constexpr Tabla kPt = {{
    {"win.title", "Vorlix Client"},
    {"tab.player", "▶ Player"},
    {"tab.search", "🔍 Busca"},
    {"tab.parrilla", "📅 Grade"},
    {"tab.botonera", "🎛 Botoeira"},
    {"tab.pautaje", "📋 Pauta"},
    {"tab.comercios", "📢 Comerciais"},
    {"tab.reportes", "📊 Relatórios"},
    {"btn.connect", "Conectar"},
    {"btn.disconnect", "Desconectar"},
    {"btn.save", "Salvar"},
    {"btn.cancel", "Cancelar"},
    {"btn.ok", "OK"},
    {"conn.server", "Servidor:"},
    {"conn.port", "Porta:"},
    {"conn.token", "Token:"},
    {"conn.auto", "Conectar automaticamente ao iniciar"},
    {"conn.lan", "🖧 LAN"},
    {"conn.internet", "🌍 Internet (relay)"},
    {"conn.relay_id", "ID do relay (8 dígitos):"},
    {"conn.status_off", "● Desconectado"},
    {"conn.status_on", "● Conectado"},
    {"conn.connecting", "○ Conectando…"},
    {"lang.label", "Idioma:"},
    {"lang.auto", "Automático"},
    {"lang.restart_title", "Reinicie para aplicar"},
    {"lang.restart_body", "O idioma será aplicado na próxima vez que iniciar o vx-client."},
    {"player.siguiente", "A seguir: {}"},
    {"player.restante", "Tempo restante"},
    {"player.fin_pista", "Fim da faixa"},
    {"aviso.perdida", "Conexão com o player perdida às {}. Tentando novamente…"},
    {"aviso.titulo", "Conexão com o player perdida"},
    {"pref.titulo", "Preferências"},
    {"pref.aviso_fin", "Aviso de fim de faixa (segundos antes do fim, 0 = desligado):"},
    {"pref.avisos", "Avisar na área de trabalho se a conexão cair"},
    {"pref.atajos", "Teclas F1–F12 para os primeiros botões da botoeira"},
    {"pref.cerrar", "Fechar"},
    {"atajos.titulo", "Atalhos de teclado"},
    {"atajos.ventana", "Janela"},
    {"atajos.pestanas", "Ir para as abas 1 a 6"},
    {"atajos.buscar", "Ir para a busca"},
    {"atajos.ayuda", "Mostrar estes atalhos"},
    {"atajos.botonera", "Botoeira"},
    {"atajos.disparar", "Disparar os botões 1 a 12"},
    {"atajos.editar_boton", "Editar o botão em foco"},
    {"atajos.playlist", "Playlist"},
    {"atajos.reproducir", "Tocar agora a faixa em foco"},
    {"atajos.subir", "Subir"},
    {"atajos.bajar", "Descer"},
    {"atajos.eliminar", "Remover"},
    {"atajos.colas", "Filas"},
    {"atajos.eliminar_cola", "Remover da fila"},
    {"atajos.busqueda", "Resultados da busca"},
    {"atajos.menu", "Menu da linha"},
    {"atajos.copiar", "Copiar o caminho"},
    {"atajos.editores", "Grade e pauta"},
    {"atajos.editar", "Editar a entrada da pauta"},
    {"atajos.buscar_atajo", "Procurar um atalho"},
    {"monitor.apagado", "Monitor desligado"},
    {"monitor.conectando", "Conectando ao stream…"},
    {"monitor.en_el_aire", "No ar"},
    {"monitor.caido", "Stream fora do ar: {}"},
    {"monitor.reintento", "nova tentativa em {} s"},
    {"monitor.silencio_desde", "Silêncio desde {}"},
    {"monitor.en_el_stream", "No stream: {}"},
    {"monitor.url_no_valida", "URL inválida: apenas http:// ou https://"},
    {"monitor.no_es_audio", "não é áudio"},
    {"monitor.no_encontrado", "não encontrado (404)"},
    {"monitor.acceso_denegado", "acesso negado (401)"},
    {"monitor.falta_decodificador", "falta o decodificador de {}"},
    {"monitor.sin_datos", "sem dados durante 15 s"},
    {"monitor.fin_del_stream", "fim do stream"},
    {"monitor.escuchar", "🎧 Ouvir"},
    {"monitor.escuchar_nombre", "Ouvir o stream"},
    {"monitor.escuchar_ayuda", "Ouvir o stream neste computador"},
    {"monitor.sin_salida", "Sem saída de áudio"},
    {"monitor.nivel", "Nível"},
    {"monitor.nivel_izq", "Nível esquerdo"},
    {"monitor.nivel_der", "Nível direito"},
    {"alarma.silencio", "Silêncio no ar desde {}"},
    {"alarma.silencio_titulo", "Silêncio no ar"},
    {"alarma.caido", "Stream fora do ar desde {}"},
    {"alarma.caido_titulo", "Stream fora do ar"},
    {"pref.monitor", "Monitor do ar"},
    {"pref.stream_url", "Stream da emissora (http:// ou https://, vazio = sem monitor):"},
    {"pref.stream_clave", "Senha do stream:"},
    {"pref.silencio_db", "Silêncio abaixo de (dBFS):"},
    {"pref.silencio_segundos", "Alarme após (segundos):"},
    {"pref.escucha_volumen", "Volume de escuta neste computador (%):"},
    {"monitor.estado", "Estado do monitor"},
    {"visor.guardar", "Salvar…"},
    {"visor.guardar_titulo", "Salvar relatório"},
    {"visor.guardado", "Salvo em {}"},
    {"visor.no_guardado", "Não foi possível salvar: {}"},
}};

// LOCALE: -1 until init, then the Lang for the rest of the process.
std::atomic<int> LOCALE{-1};

constexpr bool mismas_claves(const Tabla& a, const Tabla& b) {
  for (std::size_t i = 0; i < kClaves; ++i)
    if (a[i].first != b[i].first) return false;
  return true;
}
static_assert(mismas_claves(kEs, kEn) && mismas_claves(kPt, kEn), "the tables must list the same keys in order");

const Tabla& tabla(Lang l) {
  switch (l) {
    case Lang::Es: return kEs;
    case Lang::Pt: return kPt;
    case Lang::En: break;
  }
  return kEn;
}

const char* buscar(const Tabla& t, std::string_view clave) {
  for (const auto& [k, v] : t)
    if (k == clave) return v;
  return nullptr;
}

// Unknown keys are returned as themselves; keep one stable copy of each.
const char* interna(std::string_view clave) {
  static std::mutex m;
  static std::set<std::string, std::less<>> claves;
  std::lock_guard lock(m);
  auto it = claves.find(clave);
  if (it == claves.end()) it = claves.emplace(clave).first;
  return it->c_str();
}

std::optional<Lang> por_codigo(std::string_view c) {
  if (c == "es") return Lang::Es;
  if (c == "en") return Lang::En;
  if (c == "pt") return Lang::Pt;
  return std::nullopt;
}

}  // namespace

std::string_view codigo(Lang l) {
  switch (l) {
    case Lang::Es: return "es";
    case Lang::Pt: return "pt";
    case Lang::En: break;
  }
  return "en";
}

Lang decidir(const std::optional<std::string>& locale, const LeerEntorno& entorno) {
  if (locale)
    if (auto l = por_codigo(*locale)) return *l;
  for (const char* nombre : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> valor = entorno(nombre);
    if (!valor || !json::utf8_valido(*valor)) continue;
    std::string base = valor->substr(0, valor->find_first_of(".@_"));
    for (char& c : base)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return por_codigo(base).value_or(Lang::En);
  }
  return Lang::En;
}

Lang init(const std::optional<std::string>& locale) {
  const Lang l = decidir(locale, [](const char* nombre) -> std::optional<std::string> {
    const char* v = std::getenv(nombre);
    return v ? std::optional<std::string>(v) : std::nullopt;
  });
  int vacio = -1;
  LOCALE.compare_exchange_strong(vacio, static_cast<int>(l));
  return l;
}

Lang actual() {
  const int v = LOCALE.load();
  return v < 0 ? Lang::En : static_cast<Lang>(v);
}

const char* tr_en(Lang l, std::string_view clave) {
  if (const char* t = buscar(tabla(l), clave)) return t;
  if (const char* t = buscar(kEn, clave)) return t;
  return interna(clave);
}

const char* tr(std::string_view clave) { return tr_en(actual(), clave); }

std::string con(std::string_view plantilla, std::string_view valor) {
  std::string r(plantilla);
  if (const auto i = r.find("{}"); i != std::string::npos) r.replace(i, 2, valor);
  return r;
}

std::vector<std::string_view> claves() {
  std::vector<std::string_view> r;
  for (const auto& [k, v] : kEn) r.push_back(k);
  return r;
}

}  // namespace vx::i18n
