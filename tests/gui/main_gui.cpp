// GTK is initialised once for every GUI test; they need a display (run under xvfb-run).
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display: run the GUI tests under xvfb-run\n");
    return 1;
  }
  Gtk::init_gtkmm_internals();
  return RUN_ALL_TESTS();
}
