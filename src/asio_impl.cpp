// Asio's and Beast's own implementation, compiled once here instead of inline in every file that
// uses them (every such file sees BOOST_ASIO_SEPARATE_COMPILATION through vx_core).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
