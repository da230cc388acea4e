// The bounded link-to-GUI channel on its own.
#include <gtest/gtest.h>

#include <atomic>

#include "canal.hpp"

using vx::canal::Canal;

namespace {

TEST(Canal, LlenoCorteYReceptorAusente) {
  auto [tx, rx] = vx::canal::crear<int>(2);
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(tx->intentar_enviar(a), Canal<int>::Envio::Hecho);
  EXPECT_EQ(tx->intentar_enviar(b), Canal<int>::Envio::Hecho);
  EXPECT_EQ(tx->intentar_enviar(c), Canal<int>::Envio::Lleno);
  EXPECT_EQ(c, 3) << "a refused item is left to the sender";

  int despertado = 0;
  EXPECT_TRUE(tx->esperar_hueco([&] { ++despertado; }));
  EXPECT_EQ(rx.intentar_recibir(), 1);
  EXPECT_EQ(despertado, 1);
  EXPECT_FALSE(tx->esperar_hueco([&] { ++despertado; })) << "room now: nothing to wait for";

  std::atomic<bool> corte{true};
  EXPECT_EQ(tx->intentar_enviar(c, &corte), Canal<int>::Envio::Cortado);
  EXPECT_EQ(rx.intentar_recibir(), 2);
  EXPECT_EQ(rx.intentar_recibir(), std::nullopt);

  // Waking the GUI only on the empty-to-non-empty step.
  int llegadas = 0;
  rx.al_llegar([&] { ++llegadas; });
  tx.intentar_enviar(7);
  tx.intentar_enviar(8);
  EXPECT_EQ(llegadas, 1);

  // A waiting sender is released when the receiver goes, and items are dropped from then on.
  EXPECT_TRUE(tx->esperar_hueco([&] { ++despertado; }));
  { auto fuera = std::move(rx); }
  EXPECT_EQ(despertado, 2);
  int d = 9;
  EXPECT_EQ(tx->intentar_enviar(d), Canal<int>::Envio::SinReceptor);
}

// A newer item takes out the waiting ones it supersedes and goes in at the back; a full channel
// has room for it when it replaces one; the others keep their order.
TEST(Canal, EnviarReemplazandoDejaSoloElMasNuevo) {
  auto [tx, rx] = vx::canal::crear<int>(2);
  // An even number supersedes the even ones waiting.
  const auto enviar = [&](int& v) {
    return tx->enviar_reemplazando(v, [v](const int& x) { return v % 2 == 0 && x % 2 == 0; });
  };
  for (int v : {2, 1}) EXPECT_EQ(enviar(v), Canal<int>::Envio::Hecho);
  int cuatro = 4;
  EXPECT_EQ(enviar(cuatro), Canal<int>::Envio::Hecho) << "full, but 2 makes room";
  int tres = 3;
  EXPECT_EQ(enviar(tres), Canal<int>::Envio::Lleno) << "nothing to replace";
  EXPECT_EQ(tres, 3) << "a refused item is left to the sender";
  EXPECT_EQ(rx.reemplazados(), 1u);
  EXPECT_EQ(rx.intentar_recibir(), 1) << "what waited between keeps its place";
  EXPECT_EQ(rx.intentar_recibir(), 4);
  EXPECT_EQ(rx.intentar_recibir(), std::nullopt);
  std::atomic<bool> corte{true};
  int ocho = 8;
  EXPECT_EQ(tx->enviar_reemplazando(
                ocho, [](const int&) { return true; }, &corte),
            Canal<int>::Envio::Cortado);
}

}  // namespace
