# Installs the Debian 12 packages the build, the program and the tests need, when missing.
# Sourced by run.sh and test.sh; uses sudo when not run as root.
set -euo pipefail

vx_paquetes_base=(
  cmake ninja-build mold make g++ pkg-config
  libgtkmm-4.0-dev libboost1.81-dev libssl-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libglib2.0-dev-bin libglib2.0-bin gtk-update-icon-cache openssl
  # The stream monitor and the demo player's sound: GStreamer with the HTTP source, level, Ogg,
  # Vorbis, Opus and MP3 (base, good) and AAC (libav); Icecast, which the demo station streams to.
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-libav icecast2
  # The relay fleet: the NATS C client, and the server its tests start.
  libnats-dev nats-server
  # OSC for control surfaces.
  liblo-dev
  # Loudness (EBU R128) of the monitored stream.
  libebur128-dev
  # Fonts that together draw every symbol the window shows (the colour emoji, and Symbola for the
  # few it lacks, such as the networked computers of "🖧 LAN"); without them they are empty boxes.
  fonts-dejavu-core fonts-noto-color-emoji fonts-symbola
)
vx_paquetes_prueba=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus xdotool x11-utils desktop-file-utils appstream clang libclang-rt-14-dev clang-format
  at-spi2-core python3-gi gir1.2-atspi-2.0 imagemagick liblo-tools
  # A real sound server with a null sink for the monitor's listening output.
  pulseaudio pulseaudio-utils
)

# Building and reviewing the Debian packages.
vx_paquetes_deb=(dpkg-dev file lintian)

vx_instalar() {
  local faltan=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
  done
  [ ${#faltan[@]} -eq 0 ] && return 0
  echo "Installing: ${faltan[*]}"
  local como=()
  [ "$(id -u)" -eq 0 ] || como=(sudo)
  "${como[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${como[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${faltan[@]}"
}
