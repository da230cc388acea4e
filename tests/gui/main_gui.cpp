// GTK is initialised once for every GUI test; they need a display (run under xvfb-run). The
// language is decided from the environment, as the program does: the test command runs them in
// Spanish, the wording of reference.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "i18n.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vx::i18n::init(std::nullopt);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display: run the GUI tests under xvfb-run\n");
    return 1;
  }
  Gtk::init_gtkmm_internals();
  return RUN_ALL_TESTS();
}
