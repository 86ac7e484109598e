// A MIDI port layer for tests: named ports that open (or fail with a text), and a send() that
// delivers raw bytes from a thread of its own, as a real port layer's callback thread would.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "external/mappings/midi_backend.h"

namespace spotwright::test {

class ScriptedMidiBackend : public external::MidiBackend {
public:
    struct Port : external::MidiPort {
        ScriptedMidiBackend* owner;
        std::string name;
        Callback callback;
        bool closed = false;
        void close() override {
            if (closed) return;
            closed = true;
            ++owner->closes;
            if (owner->open_port == this) owner->open_port = nullptr;
        }
        ~Port() override { close(); }
    };

    bool is_available = true;
    std::vector<std::string> ports = {"Launch Control", "nanoKONTROL2"};
    std::map<std::string, std::string> failing;  // port name -> error text of open
    int opens = 0;
    int closes = 0;
    Port* open_port = nullptr;

    bool available() const override { return is_available; }
    std::vector<std::string> list_inputs() override { return ports; }
    std::unique_ptr<external::MidiPort> open(const std::string& name, Callback callback) override {
        if (auto it = failing.find(name); it != failing.end()) throw external::MidiBackendError(it->second);
        auto port = std::make_unique<Port>();
        port->owner = this;
        port->name = name;
        port->callback = std::move(callback);
        open_port = port.get();
        ++opens;
        return port;
    }
    std::string unavailable_text() const override { return "MIDI backend not available (scripted)."; }

    // Delivers each message in order from a new thread and waits for that thread.
    void send(std::vector<std::vector<std::uint8_t>> messages) {
        Port* port = open_port;
        if (port == nullptr) return;
        std::thread([port, messages = std::move(messages)] {
            for (const auto& m : messages) port->callback(m);
        }).join();
    }
};

}  // namespace spotwright::test
