// The link-loss banner, and the desktop notification it sends through the session bus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_util.hpp"
#include "i18n.hpp"
#include "ui/aviso_enlace.hpp"
#include "ui/avisos_aire.hpp"

using vx::conexion::EstadoCon;
using vx::ui::AvisoEnlace;
using vx::ui::AvisosAire;
using ::testing::ElementsAre;

namespace {

// The four link states the tests feed to the banners. The strings passed in only build the
// variants, and no assertion compares them.
const EstadoCon kConectado = EstadoCon::Conectado{"1"};
const EstadoCon kConectando = EstadoCon::Conectando{};
const EstadoCon kDesconectado = EstadoCon::Desconectado{};
const EstadoCon kError = EstadoCon::Error{"x"};

// Builds the expected banner and notification text from the translated "aviso.perdida" message and
// a time. This keeps the assertions tied to the catalogue rather than to fixed wording.
std::string texto_perdida(const char* hora) { return vx::i18n::con(vx::i18n::tr("aviso.perdida"), hora); }

TEST(AvisoEnlace, SoloCuandoSePierdeUnEnlaceQueEstabaConectado) {
  Gtk::Window ventana;
  AvisoEnlace aviso(&ventana);
  // A fixed clock makes the shown text deterministic, so every step that shows the banner can be
  // compared with texto_perdida("12:34:56").
  aviso.hora = [] { return std::string("12:34:56"); };
  // Each step: a link state, whether the slot still holds the link, and the banner after it.
  const struct {
    // Names the step in failure messages.
    const char* que;
    EstadoCon e;
    // Passed as the second argument of actualizar. Every step where it is false expects the banner
    // hidden, whatever the state.
    bool ranura;
    // Read from the table: the banner appears only when Desconectado or Error follows a Conectado.
    // It stays up through retries and errors, and it goes on the next Conectado or when the slot
    // no longer holds the link.
    bool mostrado;
  } pasos[] = {
      {"a first attempt", kConectando, true, false},
      {"that fails", kError, true, false},
      {"and retries", kConectando, true, false},
      {"connected", kConectado, true, false},
      {"lost", kDesconectado, true, true},
      {"retrying", kConectando, true, true},
      {"failing", kError, true, true},
      {"back", kConectado, true, false},
      {"lost through an error", kError, true, true},
      {"the operator gives up", kDesconectado, false, false},
      {"connected again", kConectado, true, false},
      {"the operator's Disconnect", kDesconectado, false, false},
      {"the link's own last word", kDesconectado, false, false},
  };
  // The steps run in order on one banner, so each expectation depends on the states before it. For
  // example, "retrying" is shown only because "lost" came before it.
  for (const auto& p : pasos) {
    aviso.actualizar(p.e, p.ranura);
    EXPECT_EQ(aviso.mostrado(), p.mostrado) << p.que;
    if (p.mostrado) {
      // The text is checked only where the banner is expected to be up.
      EXPECT_EQ(aviso.lbl_texto.get_text().raw(), texto_perdida("12:34:56")) << p.que;
    }
  }
  // Announced as an alert.
  EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(aviso.revelador.get_child()->gobj()), GTK_ACCESSIBLE_ROLE_ALERT));
}

// Stands in for the desktop's notification service (org.gtk.Notifications) on the session bus.
class NotificacionesFalsas {
 public:
  // One recorded D-Bus call. The defaulted == lets ElementsAre compare whole records. titulo and
  // cuerpo stay empty for RemoveNotification.
  struct Llamada {
    std::string metodo, id, titulo, cuerpo;
    bool operator==(const Llamada&) const = default;
  };

  // Connects to the session bus, parses kXml, registers the object at /org/gtk/Notifications and
  // then requests the well-known name. Name ownership completes later in the main loop, so tests
  // must wait on listo() before anything is sent.
  NotificacionesFalsas() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    // Static, so the table outlives the registration that points at it. Only the method-call
    // handler is set; get and set property are null.
    static const GDBusInterfaceVTable tabla = {&NotificacionesFalsas::llamada, nullptr, nullptr, {}};
    registro_ = g_dbus_connection_register_object(bus_, "/org/gtk/Notifications", info_->interfaces[0], &tabla, this,
                                                  nullptr, nullptr);
    // The acquired handler flips propio_, which is the only signal listo() waits for. The lost
    // handler is null.
    nombre_ = g_bus_own_name_on_connection(
        bus_, "org.gtk.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, gpointer yo) { static_cast<NotificacionesFalsas*>(yo)->propio_ = true; },
        nullptr, this, nullptr);
  }
  // Releases in the reverse order of acquisition: first the name, then the object, the node info
  // and the bus reference.
  ~NotificacionesFalsas() {
    g_bus_unown_name(nombre_);
    g_dbus_connection_unregister_object(bus_, registro_);
    g_dbus_node_info_unref(info_);
    g_object_unref(bus_);
  }
  // Runs the main loop through iterar_hasta until the name is owned, and returns its result.
  bool listo() {
    return iterar_hasta([this] { return propio_; });
  }

  // Appended in arrival order by llamada. Tests compare it whole or clear it between cases.
  std::vector<Llamada> llamadas;

 private:
  // The two methods the fake serves. AddNotification takes two strings and a dictionary;
  // RemoveNotification takes two strings.
  static constexpr const char* kXml =
      "<node><interface name='org.gtk.Notifications'>"
      "<method name='AddNotification'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='a{sv}' direction='in'/></method>"
      "<method name='RemoveNotification'><arg type='s' direction='in'/><arg type='s' direction='in'/></method>"
      "</interface></node>";

  // Static handler for every incoming method call. The instance comes back through the user-data
  // pointer given at registration.
  static void llamada(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* metodo, GVariant* args,
                      GDBusMethodInvocation* inv, gpointer yo) {
    Llamada l{metodo, "", "", ""};
    const gchar* app = nullptr;
    const gchar* id = nullptr;
    if (g_str_equal(metodo, "AddNotification")) {
      GVariant* datos = nullptr;
      // "&s" borrows strings that point into args. "@a{sv}" hands back a dictionary reference that
      // must be released, which happens below.
      g_variant_get(args, "(&s&s@a{sv})", &app, &id, &datos);
      const gchar* t = nullptr;
      // A missing "title" or "body" key leaves that field empty instead of failing.
      if (g_variant_lookup(datos, "title", "&s", &t)) l.titulo = t;
      if (g_variant_lookup(datos, "body", "&s", &t)) l.cuerpo = t;
      g_variant_unref(datos);
    } else {
      g_variant_get(args, "(&s&s)", &app, &id);
    }
    // The id is copied into the record while args is still alive. The first string is read but not
    // kept.
    l.id = id;
    static_cast<NotificacionesFalsas*>(yo)->llamadas.push_back(l);
    // Completes the invocation with an empty reply.
    g_dbus_method_invocation_return_value(inv, nullptr);
  }

  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint registro_ = 0;
  guint nombre_ = 0;
  bool propio_ = false;
};

TEST(AvisoEnlace, NotificacionConLaVentanaDetras) {
  NotificacionesFalsas servicio;
  // Waits for the name, so the notifications sent below have a receiver.
  ASSERT_TRUE(servicio.listo());
  // NON_UNIQUE lets registration succeed without competing for the id. The application must be
  // registered before the window's application can send notifications.
  auto app = Gtk::Application::create("com.vorlix.client.pruebas.aviso", Gio::Application::Flags::NON_UNIQUE);
  ASSERT_TRUE(app->register_application());
  Gtk::Window ventana;
  ventana.set_application(app);
  AvisoEnlace aviso(&ventana);
  aviso.hora = [] { return std::string("08:00:00"); };
  bool activa = false;
  // The test decides whether the window counts as in front. The lambda reads activa by reference,
  // so flipping the flag takes effect at once.
  aviso.ventana_activa = [&activa] { return activa; };
  using L = NotificacionesFalsas::Llamada;
  // The expected call for a loss at 08:00:00, using the class's fixed notification id and the
  // translated title.
  const L nueva{"AddNotification", AvisoEnlace::kIdNotificacion, vx::i18n::tr("aviso.titulo"), texto_perdida("08:00:00")};
  const L retirada{"RemoveNotification", AvisoEnlace::kIdNotificacion, "", ""};
  // One full cycle: connected, lost, back. With the window in the background this yields exactly
  // one nueva followed by one retirada.
  const auto perder_y_recuperar = [&] {
    aviso.actualizar(kConectado, true);
    aviso.actualizar(kDesconectado, true);
    aviso.actualizar(kConectado, true);
  };

  // In the background: one notification, withdrawn when the link is back.
  perder_y_recuperar();
  // Delivery over the bus is asynchronous, so the main loop runs until both calls have arrived.
  ASSERT_TRUE(iterar_hasta([&] { return servicio.llamadas.size() >= 2; }));
  EXPECT_THAT(servicio.llamadas, ElementsAre(nueva, retirada));

  // In front, or with the setting off: the banner alone. A loss in the background afterwards
  // shows that nothing was sent meanwhile.
  activa = true;
  // Runs in front and with notifications off produce no calls. The final list proves this, since
  // it holds only the calls from the background runs.
  perder_y_recuperar();
  activa = false;
  aviso.set_notificaciones(false);
  perder_y_recuperar();
  aviso.set_notificaciones(true);
  // A background loss with notifications back on: this sends the third call, nueva.
  aviso.actualizar(kDesconectado, true);
  // A second loss replaces the first: the same id.
  aviso.actualizar(kConectando, true);
  // Conectando keeps the banner up, as the first test shows. This Conectado ends the loss and
  // sends retirada, and the next Desconectado sends nueva again.
  aviso.actualizar(kConectado, true);
  aviso.actualizar(kDesconectado, true);
  ASSERT_TRUE(iterar_hasta([&] { return servicio.llamadas.size() >= 5; }));
  EXPECT_THAT(servicio.llamadas, ElementsAre(nueva, retirada, nueva, retirada, nueva));
  ventana.unset_application();
}

// Dead air and a stream that is down: two banners that stack, each with the time its alarm began,
// announced as alerts; each its own notification in the background, withdrawn when it ends.
TEST(AvisosAire, DosAlarmasConSusHorasYSusNotificaciones) {
  NotificacionesFalsas servicio;
  ASSERT_TRUE(servicio.listo());
  auto app = Gtk::Application::create("com.vorlix.client.pruebas.aire", Gio::Application::Flags::NON_UNIQUE);
  ASSERT_TRUE(app->register_application());
  Gtk::Window ventana;
  ventana.set_application(app);
  AvisosAire avisos(&ventana);
  const auto t0 = vx::monitor::Reloj::now();
  // Maps each alarm's start to its own text: t0 gives 14:03:07 and any other time 14:05:00. That
  // shows each banner keeps its own time.
  avisos.hora = [t0](vx::monitor::Reloj::time_point t) {
    return t == t0 ? std::string("14:03:07") : std::string("14:05:00");
  };
  bool activa = false;
  avisos.ventana_activa = [&activa] { return activa; };
  const auto texto = [](const char* clave, const char* hora) { return vx::i18n::con(vx::i18n::tr(clave), hora); };
  using T = std::optional<vx::monitor::Reloj::time_point>;
  // Builds a Vigentes with only silencio and caido set. Every other field is left
  // default-constructed.
  const auto v = [](T silencio, T caido) {
    vx::monitor::Vigentes r;
    r.silencio = silencio;
    r.caido = caido;
    return r;
  };
  using L = NotificacionesFalsas::Llamada;

  avisos.actualizar(v(t0, std::nullopt));
  EXPECT_TRUE(avisos.silencio.mostrado());
  EXPECT_FALSE(avisos.caido.mostrado());
  EXPECT_EQ(avisos.silencio.lbl_texto.get_text().raw(), texto("alarma.silencio", "14:03:07"));
  // Silence started at t0 and the stream went down 113 s later, so the caido banner reads
  // 14:05:00.
  avisos.actualizar(v(t0, t0 + std::chrono::seconds(113)));  // the same silence, and now the stream down too
  EXPECT_TRUE(avisos.silencio.mostrado()) << "they stack";
  EXPECT_EQ(avisos.caido.lbl_texto.get_text().raw(), texto("alarma.caido", "14:05:00"));
  avisos.actualizar(v(std::nullopt, t0 + std::chrono::seconds(113)));
  EXPECT_FALSE(avisos.silencio.mostrado()) << "each goes when its alarm ends";
  EXPECT_TRUE(avisos.caido.mostrado());
  // An empty Vigentes ends every alarm.
  avisos.actualizar({});
  EXPECT_FALSE(avisos.caido.mostrado());
  for (auto* a : {&avisos.silencio, &avisos.caido})
    EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(a->revelador.get_child()->gobj()), GTK_ACCESSIBLE_ROLE_ALERT));

  // Adds arrive in the order the alarms began and removes in the order they ended: silencio before
  // caido both times.
  ASSERT_TRUE(iterar_hasta([&] { return servicio.llamadas.size() >= 4; }));
  EXPECT_THAT(servicio.llamadas, ElementsAre(L{"AddNotification", AvisosAire::kIdSilencio,
                                               vx::i18n::tr("alarma.silencio_titulo"), texto("alarma.silencio", "14:03:07")},
                                             L{"AddNotification", AvisosAire::kIdCaido, vx::i18n::tr("alarma.caido_titulo"),
                                               texto("alarma.caido", "14:05:00")},
                                             L{"RemoveNotification", AvisosAire::kIdSilencio, "", ""},
                                             L{"RemoveNotification", AvisosAire::kIdCaido, "", ""}));
  // In front, or with notifications off: the banners alone.
  activa = true;
  avisos.actualizar(v(t0, std::nullopt));
  avisos.actualizar({});
  activa = false;
  avisos.set_notificaciones(false);
  avisos.actualizar(v(std::nullopt, t0));
  EXPECT_TRUE(avisos.caido.mostrado());
  avisos.actualizar({});
  // No condition ends this loop, so it runs the full 300 ms. Any stray call has that long to
  // arrive before the count is checked.
  iterar_hasta([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(servicio.llamadas.size(), 4u);
  ventana.unset_application();
}

// A dead channel (each side its own) and inverted phase: banners with their times, named with the
// station when there are several, each its own notification, withdrawn when it ends.
TEST(AvisosAire, CanalMudoYFaseConSusBannersYNotificaciones) {
  NotificacionesFalsas servicio;
  ASSERT_TRUE(servicio.listo());
  auto app = Gtk::Application::create("com.vorlix.client.pruebas.aire2", Gio::Application::Flags::NON_UNIQUE);
  ASSERT_TRUE(app->register_application());
  Gtk::Window ventana;
  ventana.set_application(app);
  AvisosAire avisos(&ventana);
  const auto t0 = vx::monitor::Reloj::now();
  // Every case shows the same time, so only the key and the station prefix differ.
  avisos.hora = [](vx::monitor::Reloj::time_point) { return std::string("03:12:44"); };
  avisos.ventana_activa = [] { return false; };
  // After this, banner and notification texts are prefixed "Radio Norte: ", as the expected text
  // below is built.
  avisos.set_estacion("Radio Norte");
  // Through member pointers, one loop covers three alarms: the Alarma inside AvisosAire, its text
  // and title keys, its notification id, and the Vigentes field that raises it.
  const struct {
    vx::ui::Alarma AvisosAire::*alarma;
    const char *clave, *titulo, *id;
    std::optional<vx::monitor::Reloj::time_point> vx::monitor::Vigentes::*cual;
  } casos[] = {
      {&AvisosAire::canal_izq, "alarma.canal_izq", "alarma.canal_izq_titulo", AvisosAire::kIdCanalIzq,
       &vx::monitor::Vigentes::canal_izq},
      {&AvisosAire::canal_der, "alarma.canal_der", "alarma.canal_der_titulo", AvisosAire::kIdCanalDer,
       &vx::monitor::Vigentes::canal_der},
      {&AvisosAire::fase, "alarma.fase", "alarma.fase_titulo", AvisosAire::kIdFase, &vx::monitor::Vigentes::fase},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.clave);
    // Each case counts only its own add and remove.
    servicio.llamadas.clear();
    vx::ui::Alarma& a = avisos.*(c.alarma);
    vx::monitor::Vigentes v;
    // Only this alarm's field is set, so every other alarm must stay hidden.
    v.*(c.cual) = t0;
    avisos.actualizar(v);
    EXPECT_TRUE(a.mostrado());
    EXPECT_TRUE(avisos.alguna_mostrada());
    const std::string texto = "Radio Norte: " + vx::i18n::con(vx::i18n::tr(c.clave), "03:12:44");
    EXPECT_EQ(a.lbl_texto.get_text().raw(), texto);
    for (vx::ui::Alarma* otra : avisos.todas())
      if (otra != &a) {
        EXPECT_FALSE(otra->mostrado());
      }
    avisos.actualizar({});
    EXPECT_FALSE(a.mostrado());
    ASSERT_TRUE(iterar_hasta([&] { return servicio.llamadas.size() >= 2; }));
    ASSERT_EQ(servicio.llamadas.size(), 2u);
    EXPECT_EQ(servicio.llamadas[0].metodo, "AddNotification");
    // Only the prefix is compared, so the id sent may carry more after the class's constant. The
    // title is not checked here.
    EXPECT_THAT(servicio.llamadas[0].id, ::testing::StartsWith(c.id));
    EXPECT_EQ(servicio.llamadas[0].cuerpo, texto);
    EXPECT_EQ(servicio.llamadas[1].metodo, "RemoveNotification");
  }
  ventana.unset_application();
}

}  // namespace
