// Translation tables and the language decision.
#include "i18n.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include "json.hpp"

namespace vx::i18n {
namespace {

// One row per text: its key and the text in each language. Spanish is the reference wording.
struct Fila {
  // Compared by content in `buscar` and in the uniqueness check; every key is a string literal, so
  // the views stay valid for the whole program.
  std::string_view clave;
  // Each text is a string literal with static storage, so the pointer `tr` returns can be kept for
  // as long as the program runs; any "{}" in a text is a slot for `con`.
  const char* es;
  // The English column is also what `en_idioma` gives for any Lang value other than Es or Pt.
  const char* en;
  // Portuguese wording; its slots must stay in the same order as the other columns, because `con`
  // fills them strictly left to right.
  const char* pt;
};

// One row per line, so a text is found and compared across languages at a glance.
// clang-format off
constexpr Fila kTextos[] = {
    // clave, es, en, pt
    {"win.title", "Vorlix Client", "Vorlix Client", "Vorlix Client"},
    {"tab.player", "▶ Player", "▶ Player", "▶ Player"},
    {"tab.search", "🔍 Búsqueda", "🔍 Search", "🔍 Busca"},
    {"tab.parrilla", "📅 Parrilla", "📅 Schedule", "📅 Grade"},
    {"tab.botonera", "🎛 Botonera", "🎛 Buttons", "🎛 Botoeira"},
    {"tab.pautaje", "📋 Pautaje", "📋 Ad schedule", "📋 Pauta"},
    {"tab.comercios", "📢 Comercios", "📢 Ads", "📢 Comerciais"},
    {"tab.reportes", "📊 Reportes", "📊 Reports", "📊 Relatórios"},
    {"btn.connect", "Conectar", "Connect", "Conectar"},
    {"btn.disconnect", "Desconectar", "Disconnect", "Desconectar"},
    {"btn.save", "Guardar", "Save", "Salvar"},
    {"btn.cancel", "Cancelar", "Cancel", "Cancelar"},
    {"btn.ok", "OK", "OK", "OK"},
    {"conn.server", "Servidor:", "Server:", "Servidor:"},
    {"conn.port", "Puerto:", "Port:", "Porta:"},
    {"conn.token", "Token:", "Token:", "Token:"},
    {"conn.auto", "Conectar automáticamente al iniciar", "Connect automatically at startup", "Conectar automaticamente ao iniciar"},
    {"conn.lan", "🖧 LAN", "🖧 LAN", "🖧 LAN"},
    {"conn.internet", "🌍 Internet (relay)", "🌍 Internet (relay)", "🌍 Internet (relay)"},
    {"conn.relay_id", "ID de relay (8 dígitos):", "Relay ID (8 digits):", "ID do relay (8 dígitos):"},
    {"conn.status_off", "● Desconectado", "● Disconnected", "● Desconectado"},
    {"conn.status_on", "● Conectado", "● Connected", "● Conectado"},
    {"conn.connecting", "○ Conectando…", "○ Connecting…", "○ Conectando…"},
    {"lang.label", "Idioma:", "Language:", "Idioma:"},
    {"lang.auto", "Automático", "Automatic", "Automático"},
    {"lang.restart_title", "Reiniciar para aplicar", "Restart to apply", "Reinicie para aplicar"},
    {"lang.restart_body", "El idioma se aplicará la próxima vez que se inicie vx-client.", "The language change will take effect next time vx-client starts.", "O idioma será aplicado na próxima vez que iniciar o vx-client."},
    {"player.siguiente", "A continuación: {}", "Up next: {}", "A seguir: {}"},
    {"player.restante", "Tiempo restante", "Time left", "Tempo restante"},
    {"player.fin_pista", "Fin de pista", "End of track", "Fim da faixa"},
    {"aviso.perdida", "Conexión con el player perdida a las {}. Reintentando…", "Connection to the player lost at {}. Retrying…", "Conexão com o player perdida às {}. Tentando novamente…"},
    {"aviso.titulo", "Conexión con el player perdida", "Connection to the player lost", "Conexão com o player perdida"},
    {"pref.titulo", "Preferencias", "Preferences", "Preferências"},
    {"pref.aviso_fin", "Aviso de fin de pista (segundos antes del final, 0 = sin aviso):", "End-of-track warning (seconds before the end, 0 = off):", "Aviso de fim de faixa (segundos antes do fim, 0 = desligado):"},
    {"pref.avisos", "Avisar en el escritorio si se pierde la conexión", "Desktop notification when the connection is lost", "Avisar na área de trabalho se a conexão cair"},
    {"pref.atajos", "Teclas F1–F12 para los primeros botones de la botonera", "Keys F1–F12 for the first buttons of the board", "Teclas F1–F12 para os primeiros botões da botoeira"},
    {"pref.cerrar", "Cerrar", "Close", "Fechar"},
    {"atajos.titulo", "Atajos de teclado", "Keyboard shortcuts", "Atalhos de teclado"},
    {"atajos.ventana", "Ventana", "Window", "Janela"},
    {"atajos.pestanas", "Ir a las pestañas 1 a 7", "Go to tabs 1 to 7", "Ir para as abas 1 a 7"},
    {"atajos.buscar", "Ir a la búsqueda", "Go to the search", "Ir para a busca"},
    {"atajos.ayuda", "Mostrar estos atajos", "Show these shortcuts", "Mostrar estes atalhos"},
    {"atajos.botonera", "Botonera", "Button board", "Botoeira"},
    {"atajos.disparar", "Disparar los botones 1 a 12", "Fire buttons 1 to 12", "Disparar os botões 1 a 12"},
    {"atajos.editar_boton", "Editar el botón enfocado", "Edit the focused button", "Editar o botão em foco"},
    {"atajos.playlist", "Playlist", "Playlist", "Playlist"},
    {"atajos.reproducir", "Reproducir ahora la pista enfocada", "Play the focused track now", "Tocar agora a faixa em foco"},
    {"atajos.subir", "Subir", "Move up", "Subir"},
    {"atajos.bajar", "Bajar", "Move down", "Descer"},
    {"atajos.eliminar", "Eliminar", "Remove", "Remover"},
    {"atajos.colas", "Colas", "Queues", "Filas"},
    {"atajos.eliminar_cola", "Eliminar de la cola", "Remove from the queue", "Remover da fila"},
    {"atajos.busqueda", "Resultados de la búsqueda", "Search results", "Resultados da busca"},
    {"atajos.menu", "Menú de la fila", "The row's menu", "Menu da linha"},
    {"atajos.copiar", "Copiar la ruta", "Copy the path", "Copiar o caminho"},
    {"atajos.editores", "Parrilla y pautaje", "Schedule and ad schedule", "Grade e pauta"},
    {"atajos.editar", "Editar la entrada del pautaje", "Edit the schedule entry", "Editar a entrada da pauta"},
    {"atajos.buscar_atajo", "Buscar un atajo", "Search the shortcuts", "Procurar um atalho"},
    {"monitor.apagado", "Monitor apagado", "Monitor off", "Monitor desligado"},
    {"monitor.conectando", "Conectando al stream…", "Connecting to the stream…", "Conectando ao stream…"},
    {"monitor.en_el_aire", "En el aire", "On air", "No ar"},
    {"monitor.caido", "Stream caído: {}", "Stream down: {}", "Stream fora do ar: {}"},
    {"monitor.reintento", "reintento en {} s", "retrying in {} s", "nova tentativa em {} s"},
    {"monitor.silencio_desde", "Silencio desde {}", "Silence since {}", "Silêncio desde {}"},
    {"monitor.en_el_stream", "En el stream: {}", "On the stream: {}", "No stream: {}"},
    {"monitor.url_no_valida", "URL no válida: solo http:// o https://", "Invalid URL: only http:// or https://", "URL inválida: apenas http:// ou https://"},
    {"monitor.no_es_audio", "no es audio", "not audio", "não é áudio"},
    {"monitor.no_encontrado", "no encontrado (404)", "not found (404)", "não encontrado (404)"},
    {"monitor.acceso_denegado", "acceso denegado (401)", "access denied (401)", "acesso negado (401)"},
    {"monitor.falta_decodificador", "falta el decodificador de {}", "no decoder for {}", "falta o decodificador de {}"},
    {"monitor.sin_datos", "sin datos durante 15 s", "no data for 15 s", "sem dados durante 15 s"},
    {"monitor.fin_del_stream", "fin del stream", "end of stream", "fim do stream"},
    {"monitor.escuchar", "🎧 Escuchar", "🎧 Listen", "🎧 Ouvir"},
    {"monitor.escuchar_nombre", "Escuchar el stream", "Listen to the stream", "Ouvir o stream"},
    {"monitor.escuchar_ayuda", "Escuchar el stream en este equipo", "Listen to the stream on this computer", "Ouvir o stream neste computador"},
    {"monitor.sin_salida", "Sin salida de audio", "No audio output", "Sem saída de áudio"},
    {"monitor.nivel", "Nivel", "Level", "Nível"},
    {"monitor.nivel_izq", "Nivel izquierdo", "Left level", "Nível esquerdo"},
    {"monitor.nivel_der", "Nivel derecho", "Right level", "Nível direito"},
    {"alarma.silencio", "Silencio en el aire desde {}", "Dead air since {}", "Silêncio no ar desde {}"},
    {"alarma.silencio_titulo", "Silencio en el aire", "Dead air", "Silêncio no ar"},
    {"alarma.caido", "Stream caído desde {}", "Stream down since {}", "Stream fora do ar desde {}"},
    {"alarma.caido_titulo", "Stream caído", "Stream down", "Stream fora do ar"},
    {"alarma.canal_izq", "Canal izquierdo en silencio desde {}", "Left channel silent since {}", "Canal esquerdo em silêncio desde {}"},
    {"alarma.canal_izq_titulo", "Canal izquierdo en silencio", "Left channel silent", "Canal esquerdo em silêncio"},
    {"alarma.canal_der", "Canal derecho en silencio desde {}", "Right channel silent since {}", "Canal direito em silêncio desde {}"},
    {"alarma.canal_der_titulo", "Canal derecho en silencio", "Right channel silent", "Canal direito em silêncio"},
    {"alarma.fase", "Fase invertida desde {}", "Phase inverted since {}", "Fase invertida desde {}"},
    {"alarma.fase_titulo", "Fase invertida", "Phase inverted", "Fase invertida"},
    {"pref.monitor", "Monitor del aire", "Air monitor", "Monitor do ar"},
    {"pref.stream_url", "Stream de la emisora (http:// o https://, vacío = sin monitor):", "Station stream (http:// or https://, empty = no monitor):", "Stream da emissora (http:// ou https://, vazio = sem monitor):"},
    {"pref.stream_clave", "Contraseña del stream:", "Stream password:", "Senha do stream:"},
    {"pref.silencio_db", "Silencio por debajo de (dBFS):", "Silence below (dBFS):", "Silêncio abaixo de (dBFS):"},
    {"pref.silencio_segundos", "Alarma tras (segundos):", "Alarm after (seconds):", "Alarme após (segundos):"},
    {"pref.objetivo_lufs", "Sonoridad objetivo (LUFS):", "Target loudness (LUFS):", "Loudness alvo (LUFS):"},
    {"pref.osc", "Superficies de control (OSC)", "Control surfaces (OSC)", "Superfícies de controle (OSC)"},
    {"pref.osc_puerto", "Puerto OSC (0 = apagado):", "OSC port (0 = off):", "Porta OSC (0 = desligado):"},
    {"pref.osc_direccion", "Escuchar en la dirección:", "Listen on address:", "Escutar no endereço:"},
    {"pref.osc_permitidos", "Pueden dar órdenes (direcciones o redes, separadas por comas):", "May send commands (addresses or networks, comma-separated):", "Podem enviar comandos (endereços ou redes, separados por vírgulas):"},
    {"pref.osc_destinos", "Reciben el estado (host:puerto, separados por comas):", "Receive the state (host:port, comma-separated):", "Recebem o estado (host:porta, separados por vírgulas):"},
    {"pref.osc_invalido", "OSC sin cambios: {} no es válido", "OSC unchanged: {} is not valid", "OSC sem alterações: {} não é válido"},
    {"pref.escucha_volumen", "Volumen de escucha en este equipo (%):", "Listening volume on this computer (%):", "Volume de escuta neste computador (%):"},
    {"monitor.sonoridad", "Sonoridad a corto plazo", "Short-term loudness", "Loudness de curto prazo"},
    {"monitor.lufs", "{} LUFS", "{} LUFS", "{} LUFS"},
    {"monitor.momentanea", "M {}", "M {}", "M {}"},
    {"monitor.momentanea_nombre", "Sonoridad momentánea (LUFS)", "Momentary loudness (LUFS)", "Loudness momentâneo (LUFS)"},
    {"monitor.integrada", "I {}", "I {}", "I {}"},
    {"monitor.integrada_nombre", "Sonoridad integrada (LUFS)", "Integrated loudness (LUFS)", "Loudness integrado (LUFS)"},
    {"monitor.rango", "LRA {} LU", "LRA {} LU", "LRA {} LU"},
    {"monitor.rango_nombre", "Rango de sonoridad", "Loudness range", "Faixa de loudness"},
    {"monitor.pico_real", "pico real {} dBTP", "true peak {} dBTP", "pico real {} dBTP"},
    {"monitor.pico_real_nombre", "Pico real", "True peak", "Pico real"},
    {"monitor.correlacion", "Correlación de fase", "Phase correlation", "Correlação de fase"},
    {"monitor.reiniciar", "Reiniciar", "Reset", "Reiniciar"},
    {"monitor.reiniciar_ayuda", "Reiniciar la sonoridad integrada", "Reset the integrated loudness", "Reiniciar o loudness integrado"},
    {"monitor.sin_medida", "—", "—", "—"},
    {"historial.titulo", "Historial del aire", "Air history", "Histórico do ar"},
    {"historial.titulo_estacion", "Historial del aire — {}", "Air history — {}", "Histórico do ar — {}"},
    {"historial.dia", "Día:", "Day:", "Dia:"},
    {"historial.ver_tabla", "Ver como tabla", "View as table", "Ver como tabela"},
    {"historial.guardar", "Guardar…", "Save…", "Salvar…"},
    {"historial.guardar_titulo", "Guardar el día (CSV) o el gráfico (PNG)", "Save the day (CSV) or the graph (PNG)", "Salvar o dia (CSV) ou o gráfico (PNG)"},
    {"historial.grafico", "Sonoridad del día", "The day's loudness", "Loudness do dia"},
    {"historial.tabla", "Minutos del día", "The day's minutes", "Minutos do dia"},
    {"historial.integrada", "Sonoridad integrada del día: {} LUFS.", "The day's integrated loudness: {} LUFS.", "Loudness integrado do dia: {} LUFS."},
    {"historial.sin_integrada", "Sin sonoridad medida este día.", "No loudness measured this day.", "Nenhum loudness medido neste dia."},
    {"historial.alarmas", "Alarmas: {}.", "Alarms: {}.", "Alarmes: {}."},
    {"historial.sin_alarmas", "Sin alarmas.", "No alarms.", "Sem alarmes."},
    {"historial.desde", "desde {}", "from {}", "de {}"},
    {"historial.hasta", "hasta {}", "to {}", "até {}"},
    {"historial.sin_dias", "No hay historial de esta estación todavía.", "There is no history for this station yet.", "Ainda não há histórico desta estação."},
    {"historial.sin_datos_minuto", "{}: sin datos", "{}: no data", "{}: sem dados"},
    {"historial.corto", "corto {} LUFS", "short-term {} LUFS", "curto prazo {} LUFS"},
    {"historial.entre", "entre {}", "between {}", "entre {}"},
    {"historial.y", "y {}", "and {}", "e {}"},
    {"historial.m_max", "M máx. {}", "M max. {}", "M máx. {}"},
    {"historial.fase_min", "fase mín. {}", "phase min. {}", "fase mín. {}"},
    {"historial.silencio_s", "silencio {} s", "silence {} s", "silêncio {} s"},
    {"historial.caido_s", "caído {} s", "down {} s", "fora do ar {} s"},
    {"historial.empieza", "empieza: {}", "begins: {}", "começa: {}"},
    {"historial.termina", "termina: {}", "ends: {}", "termina: {}"},
    {"historial.guardado", "Guardado en {}", "Saved to {}", "Salvo em {}"},
    {"historial.no_guardado", "No se pudo guardar: {}", "Could not save: {}", "Não foi possível salvar: {}"},
    {"historial.col_hora", "Hora", "Time", "Hora"},
    {"historial.col_corto", "Corto (LUFS)", "Short-term (LUFS)", "Curto prazo (LUFS)"},
    {"historial.col_min", "Mín.", "Min.", "Mín."},
    {"historial.col_max", "Máx.", "Max.", "Máx."},
    {"historial.col_m", "M máx.", "M max.", "M máx."},
    {"historial.col_pico", "Pico real (dBTP)", "True peak (dBTP)", "Pico real (dBTP)"},
    {"historial.col_fase", "Fase mín.", "Phase min.", "Fase mín."},
    {"historial.col_silencio", "Silencio (s)", "Silence (s)", "Silêncio (s)"},
    {"historial.col_caido", "Caído (s)", "Down (s)", "Fora do ar (s)"},
    {"historial.col_alarmas", "Alarmas", "Alarms", "Alarmes"},
    {"monitor.estado", "Estado del monitor", "Monitor state", "Estado do monitor"},
    {"visor.guardar", "Guardar…", "Save…", "Salvar…"},
    {"visor.guardar_titulo", "Guardar reporte", "Save report", "Salvar relatório"},
    {"visor.guardado", "Guardado en {}", "Saved to {}", "Salvo em {}"},
    {"visor.no_guardado", "No se pudo guardar: {}", "Could not save: {}", "Não foi possível salvar: {}"},
    {"btn.aceptar", "Aceptar", "OK", "OK"},
    {"comun.cargar", "⟳ Cargar", "⟳ Load", "⟳ Carregar"},
    {"comun.guardar", "💾 Guardar", "💾 Save", "💾 Salvar"},
    {"comun.ruta", "Ruta:", "Path:", "Caminho:"},
    {"comun.hora", "Hora:", "Hour:", "Hora:"},
    {"comun.fecha_formato", "YYYYMMDD", "YYYYMMDD", "AAAAMMDD"},
    {"botonera.sin_etiqueta", "Botón {} sin etiqueta", "Button {} without a label", "Botão {} sem rótulo"},
    {"botonera.editar", "Mayúsculas+F10: editar botón", "Shift+F10: edit button", "Shift+F10: editar botão"},
    {"botonera.tecla_editar", "Tecla F{}. Mayúsculas+F10: editar botón", "Key F{}. Shift+F10: edit button", "Tecla F{}. Shift+F10: editar botão"},
    {"botonera.titulo_editar", "Editar botón", "Edit button", "Editar botão"},
    {"botonera.etiqueta", "Etiqueta:", "Label:", "Rótulo:"},
    {"busq.buscar", "Buscar:", "Search:", "Buscar:"},
    {"busq.en_ruta", "En ruta:", "In path:", "No caminho:"},
    {"busq.sin_resultados", "Sin resultados", "No results", "Nenhum resultado"},
    {"busq.estado", "Estado de la búsqueda", "Search status", "Estado da busca"},
    {"busq.buscando", "Buscando…", "Searching…", "Buscando…"},
    {"busq.actualizando", "Actualizando índice…", "Updating the index…", "Atualizando o índice…"},
    {"busq.actualizado", "Índice actualizado", "Index updated", "Índice atualizado"},
    {"busq.reproducir", "▶ Reproducir ahora", "▶ Play now", "▶ Tocar agora"},
    {"busq.agregar", "+ Agregar al playlist", "+ Add to playlist", "+ Adicionar à playlist"},
    {"busq.copiar", "📋 Copiar ruta", "📋 Copy path", "📋 Copiar caminho"},
    {"busq.archivo", "nombre del archivo…", "file name…", "nome do arquivo…"},
    {"busq.todo", "(vacío = todo el servidor)", "(empty = the whole server)", "(vazio = todo o servidor)"},
    {"busq.indice_ayuda", "Actualizar índice de locate en el servidor (updatedb)", "Update the locate index on the server (updatedb)", "Atualizar o índice do locate no servidor (updatedb)"},
    {"busq.un_resultado", "1 resultado", "1 result", "1 resultado"},
    {"busq.n_resultados", "{} resultados", "{} results", "{} resultados"},
    {"busq.indice", "⟳ Índice", "⟳ Index", "⟳ Índice"},
    {"busq.boton", "🔍 Buscar", "🔍 Search", "🔍 Buscar"},
    {"col.nombre", "Nombre", "Name", "Nome"},
    {"col.duracion", "Duración", "Duration", "Duração"},
    {"col.ruta", "Ruta", "Path", "Caminho"},
    {"colas.vacia", "Cola vacía", "Queue empty", "Fila vazia"},
    {"colas.comerciales", "📢 Comerciales", "📢 Ads", "📢 Comerciais"},
    {"colas.eventos", "📅 Eventos", "📅 Events", "📅 Eventos"},
    {"colas.espera", "⏳ Eventos en espera", "⏳ Events on hold", "⏳ Eventos em espera"},
    {"colas.detener", "⏹ Detener", "⏹ Stop", "⏹ Parar"},
    {"colas.vaciar", "🗑 Vaciar todo", "🗑 Empty all", "🗑 Esvaziar tudo"},
    {"colas.n_en_cola", "{} en cola", "{} queued", "{} na fila"},
    {"colas.vacia_marco", "vacía", "empty", "vazia"},
    {"colas.stop_general", "⏹ Stop General — detiene toda reproducción", "⏹ Stop all — stops all playback", "⏹ Parada geral — para toda a reprodução"},
    {"colas.recargar", "↻ Recargar colas", "↻ Reload queues", "↻ Recarregar filas"},
    {"conn.token_vacio", "(vacío = sin auth)", "(empty = no auth)", "(vazio = sem auth)"},
    {"conn.internet_corto", "Internet", "Internet", "Internet"},
    {"conn.internet_ayuda", "Activar para conectarse vía {} (acceso desde internet)", "Turn on to connect through {} (access from the internet)", "Ative para conectar via {} (acesso pela internet)"},
    {"conn.id", "ID:", "ID:", "ID:"},
    {"conn.id_ayuda", "ID de 8 dígitos del servidor Vorlix (configurado en el player)", "The Vorlix server's 8-digit ID (set on the player)", "ID de 8 dígitos do servidor Vorlix (configurado no player)"},
    {"conn.actividad", "Actividad de la conexión", "Connection activity", "Atividade da conexão"},
    {"lang.es", "Español", "Español", "Español"},
    {"lang.en", "English", "English", "English"},
    {"lang.pt", "Português", "Português", "Português"},
    {"conn.token_obligatorio", "⚠ Obligatorio en modo internet", "⚠ Required in internet mode", "⚠ Obrigatório no modo internet"},
    {"dia.lunes", "Lunes", "Monday", "Segunda-feira"},
    {"dia.martes", "Martes", "Tuesday", "Terça-feira"},
    {"dia.miercoles", "Miércoles", "Wednesday", "Quarta-feira"},
    {"dia.jueves", "Jueves", "Thursday", "Quinta-feira"},
    {"dia.viernes", "Viernes", "Friday", "Sexta-feira"},
    {"dia.sabado", "Sábado", "Saturday", "Sábado"},
    {"dia.domingo", "Domingo", "Sunday", "Domingo"},
    {"parrilla.dia", "Día:", "Day:", "Dia:"},
    {"parrilla.ruta_archivo", "Ruta de archivo:", "File path:", "Caminho do arquivo:"},
    {"parrilla.ruta_carpeta", "Ruta de carpeta:", "Folder path:", "Caminho da pasta:"},
    {"parrilla.url", "URL de streaming:", "Streaming URL:", "URL de streaming:"},
    {"parrilla.items_de", "Items de {}", "Items for {}", "Itens de {}"},
    {"col.item", "Item", "Item", "Item"},
    {"parrilla.archivo", "+ Archivo", "+ File", "+ Arquivo"},
    {"parrilla.carpeta", "+ Carpeta/*", "+ Folder/*", "+ Pasta/*"},
    {"parrilla.hora", "+ Hora", "+ Time", "+ Hora"},
    {"parrilla.url_boton", "+ URL", "+ URL", "+ URL"},
    {"pautaje.comerciales", "Comerciales", "Ads", "Comerciais"},
    {"pautaje.eventos", "Eventos", "Events", "Eventos"},
    {"pautaje.espera", "Eventos-Espera", "Events on hold", "Eventos em espera"},
    {"dia_corto.lun", "Lun", "Mon", "Seg"},
    {"dia_corto.mar", "Mar", "Tue", "Ter"},
    {"dia_corto.mie", "Mié", "Wed", "Qua"},
    {"dia_corto.jue", "Jue", "Thu", "Qui"},
    {"dia_corto.vie", "Vie", "Fri", "Sex"},
    {"dia_corto.sab", "Sáb", "Sat", "Sáb"},
    {"dia_corto.dom", "Dom", "Sun", "Dom"},
    {"pautaje.editar_entrada", "Editar entrada", "Edit entry", "Editar entrada"},
    {"pautaje.nueva_entrada", "Nueva entrada", "New entry", "Nova entrada"},
    {"pautaje.ruta_ejemplo", "/ruta/audio.mp3  o  /carpeta/*", "/path/audio.mp3  or  /folder/*", "/caminho/audio.mp3  ou  /pasta/*"},
    {"pautaje.dias_activos", "Días activos:", "Active days:", "Dias ativos:"},
    {"pautaje.inicio", "Inicio:", "Start:", "Início:"},
    {"pautaje.fin", "Fin:", "End:", "Fim:"},
    {"pautaje.tipo", "Tipo de pautaje", "Schedule kind", "Tipo de pauta"},
    {"pautaje.minuto", "Minuto:", "Minute:", "Minuto:"},
    {"pautaje.entradas_de", "Entradas de {}", "Entries for {}", "Entradas de {}"},
    {"col.ruta_archivo", "Ruta / Archivo", "Path / File", "Caminho / Arquivo"},
    {"col.dias", "Días", "Days", "Dias"},
    {"col.inicio", "Inicio", "Start", "Início"},
    {"col.fin", "Fin", "End", "Fim"},
    {"pautaje.nueva", "+ Nueva", "+ New", "+ Nova"},
    {"pautaje.editar", "✏ Editar", "✏ Edit", "✏ Editar"},
    {"pautaje.eliminar", "✗ Eliminar", "✗ Remove", "✗ Remover"},
    {"player.reproducir_ahora", "Reproducir ahora", "Play now", "Tocar agora"},
    {"player.sin_reproduccion", "— Sin reproducción —", "— Nothing playing —", "— Nada tocando —"},
    {"player.tiempo", "Tiempo transcurrido y total", "Elapsed and total time", "Tempo decorrido e total"},
    {"player.posicion", "Posición en la pista", "Position in the track", "Posição na faixa"},
    {"player.play", "▶ Play", "▶ Play", "▶ Play"},
    {"player.pausa", "⏸ Pausa", "⏸ Pause", "⏸ Pausa"},
    {"player.stop", "⏹ Stop", "⏹ Stop", "⏹ Stop"},
    {"player.stop_after", "⏭ Stop-After", "⏭ Stop-After", "⏭ Parar depois"},
    {"player.skip", "→ Skip", "→ Skip", "→ Pular"},
    {"player.vol", "Vol:", "Vol:", "Vol:"},
    {"player.volumen", "Volumen", "Volume", "Volume"},
    {"player.volumen_player", "Volumen del player", "Player volume", "Volume do player"},
    {"player.remoto_internet", "Remoto desde Internet", "Remote over the internet", "Remoto pela internet"},
    {"player.remoto_desde", "Remoto desde: {}", "Remote from: {}", "Remoto de: {}"},
    {"ajustes.rechazados", "Los ajustes de {} no se aceptan (línea {}: {}): se usan los predeterminados y el archivo se conservará aparte", "The settings in {} are refused (line {}: {}): the defaults are used and the file will be kept aside", "As configurações em {} foram recusadas (linha {}: {}): usam-se as predefinidas e o arquivo será guardado à parte"},
    {"ajustes.apartados", "El archivo de ajustes rechazado se conservó como {}", "The refused settings file was kept as {}", "O arquivo de configurações recusado foi guardado como {}"},
    {"ajustes.no_guardados", "No se pudieron guardar los ajustes: {}", "The settings could not be saved: {}", "Não foi possível salvar as configurações: {}"},
    {"guardar.sin_enlace", "No se guardó: no hay conexión con el player; sus cambios siguen aquí", "Not saved: there is no link to the player; your changes are still here", "Não salvo: não há conexão com o player; suas alterações continuam aqui"},
    {"guardar.sin_respuesta", "No se guardó: el player no respondió; sus cambios siguen aquí", "Not saved: the player did not answer; your changes are still here", "Não salvo: o player não respondeu; suas alterações continuam aqui"},
    {"guardar.rechazado", "El player no guardó: {}", "The player did not save: {}", "O player não salvou: {}"},
    {"guardar.guardando", "Guardando…", "Saving…", "Salvando…"},
    {"guardar.hecho", "Guardado", "Saved", "Salvo"},
    {"conflicto.titulo_botonera", "Otro puesto cambió la botonera", "Another desk changed the board", "Outro posto alterou a botoeira"},
    {"conflicto.botones", "Estos botones se cambiaron aquí y en el player:", "These buttons were changed here and on the player:", "Estes botões foram alterados aqui e no player:"},
    {"conflicto.boton", "Botón {}: aquí «{}», en el player «{}»", "Button {}: here “{}”, on the player “{}”", "Botão {}: aqui “{}”, no player “{}”"},
    {"conflicto.mios", "Guardar los míos", "Keep mine", "Salvar os meus"},
    {"conflicto.suyos", "Tomar los del player", "Take the player's", "Usar os do player"},
    {"conflicto.titulo_lista", "Otro puesto cambió esta lista", "Another desk changed this list", "Outro posto alterou esta lista"},
    {"conflicto.lista", "Desde que la cargó, el player tiene otra versión. Marcados: − lo que su versión quitaría, + lo que añadiría.", "Since you loaded it, the player holds another version. Marked: − what yours would remove, + what it would add.", "Desde que você a carregou, o player tem outra versão. Marcados: − o que a sua removeria, + o que adicionaria."},
    {"conflicto.player_ahora", "En el player ahora", "On the player now", "No player agora"},
    {"conflicto.a_guardar", "Lo que va a guardar", "What you are about to save", "O que vai salvar"},
    {"conflicto.mio", "Guardar el mío", "Save mine", "Salvar o meu"},
    {"conflicto.suyo", "Tomar el del player", "Take the player's", "Usar o do player"},
    {"playlist.cambio", "La playlist cambió; elija la fila otra vez", "The playlist changed; choose the row again", "A playlist mudou; escolha a linha novamente"},
    {"soltar.confirmar", "Mover a la fila {} necesita {} pasos en el player (unos {} s). ¿Continuar?", "Moving to row {} takes {} steps on the player (about {} s). Continue?", "Mover para a linha {} exige {} passos no player (cerca de {} s). Continuar?"},
    {"soltar.titulo", "Mover en la playlist", "Move in the playlist", "Mover na playlist"},
    {"soltar.mover", "Mover", "Move", "Mover"},
    {"soltar.al_final", "Dejar al final", "Leave at the end", "Deixar no final"},
    {"soltar.detenido", "El movimiento se detuvo en la fila {}: {}", "The move stopped at row {}: {}", "O movimento parou na linha {}: {}"},
    {"soltar.por_enlace", "se perdió la conexión", "the link was lost", "a conexão foi perdida"},
    {"osc.no_abre", "No se pudo abrir OSC en el puerto {}: {}", "Could not open OSC on port {}: {}", "Não foi possível abrir OSC na porta {}: {}"},
    {"osc.sin_enlace", "sin conexión con el player", "no link to the player", "sem conexão com o player"},
    {"osc.sin_boton", "no hay tal botón", "no such button", "não existe esse botão"},
    {"osc.sin_estacion", "no hay tal estación", "no such station", "não existe essa estação"},
    {"soltar.en_curso", "Otro movimiento sigue en curso: la pista queda al final", "Another move is still under way: the track stays at the end", "Outro movimento ainda está em curso: a faixa fica no final"},
    {"soltar.por_otro", "la playlist cambió en el player", "the playlist changed on the player", "a playlist mudou no player"},
    {"error.audio_rechazado", "Audio rechazado por el servidor:\n{}", "Audio refused by the server:\n{}", "Áudio recusado pelo servidor:\n{}"},
    {"tabla.vacio", "vacío", "empty", "vazio"},
    {"visor.tipo", "Reporte:", "Report:", "Relatório:"},
    {"visor.emitidos", "Audios emitidos", "Aired audio", "Áudios veiculados"},
    {"visor.playlist", "Playlist actual", "Current playlist", "Playlist atual"},
    {"visor.comerciales", "Comerciales activos", "Active ads", "Comerciais ativos"},
    {"visor.eventos", "Eventos activos", "Active events", "Eventos ativos"},
    {"visor.fecha", "Fecha:", "Date:", "Data:"},
    {"visor.estado", "Estado del reporte", "Report status", "Estado do relatório"},
    {"visor.reporte", "Reporte", "Report", "Relatório"},
    {"visor.cargando", "Cargando…", "Loading…", "Carregando…"},
    {"visor.lineas", "{} líneas", "{} lines", "{} linhas"},
    {"botonera.ayuda", "Clic → reproducir en servidor.  Clic derecho → editar botón.", "Click → play on the server.  Right click → edit the button.", "Clique → tocar no servidor.  Clique direito → editar o botão."},
    {"pautaje.hora_xx", "{}:xx", "{}:xx", "{}:xx"},
    {"est.tab", "📻 Estaciones", "📻 Stations", "📻 Estações"},
    {"est.tabla", "Estaciones", "Stations", "Estações"},
    {"est.col_estacion", "Estación", "Station", "Estação"},
    {"est.col_enlace", "Enlace", "Link", "Conexão"},
    {"est.col_aire", "En el aire", "On air", "No ar"},
    {"est.col_queda", "Queda", "Left", "Resta"},
    {"est.col_siguiente", "A continuación", "Up next", "A seguir"},
    {"est.col_monitor", "Monitor", "Monitor", "Monitor"},
    {"est.selector", "Estación", "Station", "Estação"},
    {"est.selector_ayuda", "La estación que se muestra", "The station shown", "A estação mostrada"},
    {"est.boton", "Estaciones…", "Stations…", "Estações…"},
    {"est.dialogo", "Estaciones", "Stations", "Estações"},
    {"est.agregar", "Agregar", "Add", "Adicionar"},
    {"est.duplicar", "Duplicar", "Duplicate", "Duplicar"},
    {"est.renombrar", "Renombrar", "Rename", "Renomear"},
    {"est.subir", "Subir", "Move up", "Subir"},
    {"est.bajar", "Bajar", "Move down", "Descer"},
    {"est.quitar", "Quitar", "Remove", "Remover"},
    {"est.cerrar", "Cerrar", "Close", "Fechar"},
    {"est.nombre", "Nombre de la estación", "Station name", "Nome da estação"},
    {"est.nueva", "Estación {}", "Station {}", "Estação {}"},
    {"est.nombre_repetido", "Ya hay una estación con ese nombre", "There is already a station with that name", "Já existe uma estação com esse nome"},
    {"est.nombre_largo", "El nombre tiene de 1 a 40 caracteres", "The name has 1 to 40 characters", "O nome tem de 1 a 40 caracteres"},
    {"est.quitar_mostrada", "¿Quitar «{}», la estación que se muestra? Su enlace se cierra.", "Remove “{}”, the station shown? Its link closes.", "Remover “{}”, a estação mostrada? A conexão dela se fecha."},
    {"atajos.estacion_siguiente", "Mostrar la estación siguiente", "Show the next station", "Mostrar a próxima estação"},
    {"atajos.estacion_anterior", "Mostrar la estación anterior", "Show the previous station", "Mostrar a estação anterior"},
};
// clang-format on

// LOCALE: -1 until init, then the Lang for the rest of the process.
std::atomic<int> LOCALE{-1};

// Compares every pair of keys at compile time. With a duplicate key, `buscar` would always stop at
// the first row and the second would never be shown, so the static_assert below stops the build
// instead.
constexpr bool claves_unicas() {
  for (std::size_t i = 0; i < std::size(kTextos); ++i)
    for (std::size_t j = i + 1; j < std::size(kTextos); ++j)
      if (kTextos[i].clave == kTextos[j].clave) return false;
  // Reached only when no two rows share a key.
  return true;
}
// Adding a row whose key is already in the table makes the build fail here, not at run time.
static_assert(claves_unicas(), "a key appears twice in the table");

// Maps a row to the text for one language; this is the only place that picks a column, so `tr_en`
// and `textos` always agree.
const char* en_idioma(const Fila& f, Lang l) {
  switch (l) {
    // Spanish is the reference wording of each row.
    case Lang::Es: return f.es;
    case Lang::Pt: return f.pt;
    case Lang::En: break;
  }
  // English, and any Lang value that is not one of the three named cases, end here.
  return f.en;
}

// A linear scan of the table on every lookup, so the cost grows with the number of rows; a null
// result means the key is not in the table.
const Fila* buscar(std::string_view clave) {
  for (const Fila& f : kTextos)
    if (f.clave == clave) return &f;
  return nullptr;
}

// Unknown keys are returned as themselves; keep one stable copy of each.
const char* interna(std::string_view clave) {
  // These function-local statics are initialised once, even when the first calls come from several
  // threads at the same time.
  static std::mutex m;
  // `std::less<>` is a transparent comparator, which lets `find` take the string_view directly
  // without building a temporary std::string.
  static std::set<std::string, std::less<>> claves;
  // The mutex makes each find-and-insert one step, so two threads asking for the same unknown key
  // cannot both insert it or read the set while it changes.
  std::lock_guard lock(m);
  auto it = claves.find(clave);
  // Set elements are never erased and their nodes do not move, so the pointer returned for a key
  // stays valid for the rest of the program; each unknown key is stored once, and the set grows by
  // one entry per distinct unknown key.
  if (it == claves.end()) it = claves.emplace(clave).first;
  // The same unknown key always gives back the same pointer, so callers can hold on to it as they
  // would a table text.
  return it->c_str();
}

// Accepts only the exact lowercase codes; "ES" or "es_AR" fail here, which is why `decidir`
// lowercases and cuts the code first.
std::optional<Lang> por_codigo(std::string_view c) {
  if (c == "es") return Lang::Es;
  if (c == "en") return Lang::En;
  if (c == "pt") return Lang::Pt;
  return std::nullopt;
}

}  // namespace

// The inverse of `por_codigo` for the three languages, so a code stored in the settings reads back
// as the same language.
std::string_view codigo(Lang l) {
  switch (l) {
    case Lang::Es: return "es";
    case Lang::Pt: return "pt";
    case Lang::En: break;
  }
  // Any value outside the three named cases is written as "en".
  return "en";
}

Lang decidir(const std::optional<std::string>& locale, const LeerEntorno& entorno) {
  // A stored code decides only when it is one of the three known codes; an unknown stored code
  // falls through to the environment.
  if (locale)
    if (auto l = por_codigo(*locale)) return *l;
  // Checked in this order, and the first variable that is set and valid UTF-8 decides, even when
  // its language is unknown; later variables are not consulted after that.
  for (const char* nombre : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> valor = entorno(nombre);
    // Unset variables and values that are not valid UTF-8 are passed over, so the next variable is
    // tried.
    if (!valor || !json::utf8_valido(*valor)) continue;
    // Cuts at the first '.', '@' or '_': "pt_BR.UTF-8" gives "pt" and "es@euro" gives "es"; with
    // none of them present, the whole value is kept.
    std::string base = valor->substr(0, valor->find_first_of(".@_"));
    for (char& c : base)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // "C", "POSIX", an empty value or any unsupported language gives English.
    return por_codigo(base).value_or(Lang::En);
  }
  // English when no variable gives a usable value.
  return Lang::En;
}

Lang init(const std::optional<std::string>& locale) {
  // The environment reader copies each value into a std::string at once, so `decidir` never holds
  // a pointer returned by getenv.
  const Lang l = decidir(locale, [](const char* nombre) -> std::optional<std::string> {
    const char* v = std::getenv(nombre);
    return v ? std::optional<std::string>(v) : std::nullopt;
  });
  int vacio = -1;
  // The exchange succeeds only while LOCALE still holds -1, so the first call decides the language
  // for the process. A later call returns its own decision without changing it: after init giving
  // En, an init giving Es returns Es while `actual` stays En.
  LOCALE.compare_exchange_strong(vacio, static_cast<int>(l));
  return l;
}

Lang actual() {
  const int v = LOCALE.load();
  // Before any `init`, every text comes out in English.
  return v < 0 ? Lang::En : static_cast<Lang>(v);
}

// Lets a caller pick the language explicitly, for example to show each language's name or to check
// the table.
const char* tr_en(Lang l, std::string_view clave) {
  // A known key gives the table's literal for that language.
  if (const Fila* f = buscar(clave)) return en_idioma(*f, l);
  // An unknown key is shown as itself, so a missing row shows up in the interface as its key
  // instead of as an empty label.
  return interna(clave);
}

// Each call reads the language and scans the table again; nothing is cached.
const char* tr(std::string_view clave) { return tr_en(actual(), clave); }

// Fills only the first "{}": con("Items de {}", "Lunes") gives "Items de Lunes". Any later "{}"
// stays literal, and a value that itself contains "{}" is not expanded again.
std::string con(std::string_view plantilla, std::string_view valor) {
  std::string r(plantilla);
  if (const auto i = r.find("{}"); i != std::string::npos) r.replace(i, 2, valor);
  return r;
}

// Fills the slots left to right, one value each. Slots left over once the values run out are
// copied as literal "{}", and extra values are never used.
std::string con(std::string_view plantilla, std::initializer_list<std::string_view> valores) {
  std::string r;
  auto v = valores.begin();
  for (std::size_t i = 0; i < plantilla.size();) {
    // Near the end of the template, `compare` looks at fewer than two characters and so never
    // matches; a lone '{' at the end is copied as is.
    if (v != valores.end() && plantilla.compare(i, 2, "{}") == 0) {
      r += *v++;
      // Skips past the two characters of the slot in the template; inserted values are never
      // scanned for slots, so a value containing "{}" is inserted as is.
      i += 2;
    } else {
      r += plantilla[i++];
    }
  }
  return r;
}

// Keys in table order; `textos` walks the same table, so index i in both lists refers to the same
// row.
std::vector<std::string_view> claves() {
  std::vector<std::string_view> r;
  for (const Fila& f : kTextos) r.push_back(f.clave);
  return r;
}

// One text per row, in the same order as `claves`, so each language can be compared against the
// keys index by index.
std::vector<std::string_view> textos(Lang l) {
  std::vector<std::string_view> r;
  for (const Fila& f : kTextos) r.push_back(en_idioma(f, l));
  return r;
}

std::string numero(double v, int decimales, bool con_signo) {
  // Decimals are kept to between 0 and 6.
  decimales = std::clamp(decimales, 0, 6);
  char buf[64];
  // The magnitude is printed without its sign, so the sign can be chosen below using a typographic
  // minus rather than the hyphen printf would give.
  std::snprintf(buf, sizeof buf, "%.*f", decimales, std::fabs(v));
  std::string r = buf;
  // Every language except English uses a decimal comma; %f prints at most one '.', so replacing
  // the first one covers it.
  if (actual() != Lang::En)
    if (const auto p = r.find('.'); p != std::string::npos) r[p] = ',';
  // -0.04 shown with one decimal is "0,0", not "−0,0".
  const bool cero = r.find_first_not_of("0.,") == std::string::npos;
  // For example, -1.5 with one decimal gives "1.5", then "1,5" outside English, then "−1,5" with
  // U+2212; a value that rounds to zero gets no sign either way.
  if (v < 0 && !cero) r = "\u2212" + r;
  else if (con_signo && v > 0 && !cero) r = "+" + r;
  return r;
}

}  // namespace vx::i18n
