# An operator who chose English, through the screen reader's tree: every tab, the preferences and
# the list of keys speak only texts of the English table.
source "$(dirname "$0")/comun.sh"

preparar_home '{"servidor":"127.0.0.1","puerto":7777,"token":"","auto_conectar":false,"locale":"en"}'
iniciar_cliente cliente LANG=es_ES.UTF-8 LC_ALL= LC_MESSAGES= GTK_A11Y=atspi
esperar_ventana "Vorlix Client" || fallar "no window"
export VX_TEXTOS="$(dirname "$0")/../../src/i18n.cpp"
operar idioma.py
