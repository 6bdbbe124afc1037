// Boost.Asio's and Boost.Beast's own code, compiled once into a library of its
// own (zr56asio) instead of inline in every file that uses them: with
// BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION, which
// every user of the library gets from the build, their headers only declare it.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
