#pragma once
// Sends raw bytes to a server on 127.0.0.1 and returns everything it answers until it closes
// (at most 10 s). Empty when nothing could be sent.
#include <cstdint>
#include <string>
#include <string_view>

namespace pontivo::test {

std::string lokaleAnfrage(std::uint16_t port, std::string_view bytes);

// A browser's request: method, path, Host 127.0.0.1:<port>, the Origin and an optional JSON body.
std::string browserAnfrage(std::uint16_t port, std::string_view methode, std::string_view pfad,
                           std::string_view origin, std::string_view jsonBody = {});

}  // namespace pontivo::test
