#include "video/worker/channel.h"

#include <cstring>
#include <stdexcept>

#include "core/py_convert.h"

namespace spotwright::video::worker {

WorkerLink start_worker(const std::string& kind, const SharedBlock& frames) {
    WorkerLink link{ControlBlock::create(), {}};
    const std::vector<std::string> args = {std::to_string(FIRST_CHILD_FD), std::to_string(frames.size()),
                                           std::to_string(FIRST_CHILD_FD + 1),
                                           std::to_string(link.control.size())};
    link.process = WorkerProcess::spawn(kind, {frames.fd(), link.control.fd()}, args);
    // The child holds its own descriptor; the mapping is all the parent needs.
    link.control.close_fd();
    return link;
}

ChildChannel attach_child_channel(const std::vector<std::string>& args) {
    if (args.size() < 4) throw std::runtime_error("worker channel arguments missing");
    std::int64_t numbers[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto value = core::py_int(std::string_view(args[i]));
        if (!value || *value < 0) throw std::runtime_error("worker channel argument is not a number");
        numbers[i] = *value;
    }
    ChildChannel channel{
        SharedBlock::attach(static_cast<int>(numbers[0]), static_cast<std::size_t>(numbers[1])),
        ControlBlock::attach(static_cast<int>(numbers[2]), static_cast<std::size_t>(numbers[3]))};
    channel.frames.close_fd();
    channel.control.close_fd();
    return channel;
}

void put_newest(SlotQueue queue, const core::Json& record) {
    const std::string text = core::dump_json(record);
    while (!queue.put(text)) {
        if (!queue.get()) return;
    }
}

bool write_frame(const SharedBlock& frames, const ControlBlock& control, const std::uint8_t* pixels, int w,
                 int h, std::int64_t& seq) {
    return write_frame_with(frames, control, w, h, seq, [&](std::uint8_t* out) {
        std::memcpy(out, pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        return true;
    });
}

bool write_frame_with(const SharedBlock& frames, const ControlBlock& control, int w, int h, std::int64_t& seq,
                      const std::function<bool(std::uint8_t*)>& fill) {
    const std::size_t nbytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    if (w <= 0 || h <= 0 || nbytes > frames.size()) return false;
    bool filled = false;
    {
        FrameLock lock = control.frame_lock();
        lock.lock();
        try {
            filled = fill(frames.data());
        } catch (...) {
            lock.unlock();
            throw;
        }
        lock.unlock();
    }
    if (!filled) return false;
    seq += 1;
    core::JsonObject record;
    record.set("seq", core::Json(seq));
    record.set("w", core::Json(w));
    record.set("h", core::Json(h));
    record.set("nbytes", core::Json(static_cast<std::int64_t>(nbytes)));
    put_newest(control.meta_q(), core::Json(std::move(record)));
    return true;
}

std::optional<core::Json> take_newest(SlotQueue queue) {
    std::optional<core::Json> newest;
    while (auto item = queue.get_json()) newest = std::move(item);
    return newest;
}

namespace {

std::int64_t int_field(const core::Json& record, const char* key, std::int64_t missing) {
    const core::Json* value = record.find(key);
    if (value == nullptr) return missing;
    const auto number = core::py_int(*value);
    return number ? *number : missing;
}

}  // namespace

std::optional<FrameNotice> usable_notice(const core::Json& record, std::int64_t last_seq,
                                         std::size_t block_size) {
    if (!record.is_object()) return std::nullopt;
    const std::int64_t seq = int_field(record, "seq", -1);
    if (seq == last_seq) return std::nullopt;
    const std::int64_t w = int_field(record, "w", 0);
    const std::int64_t h = int_field(record, "h", 0);
    const std::int64_t nbytes = int_field(record, "nbytes", 0);
    if (w <= 0 || h <= 0 || nbytes <= 0 || static_cast<std::uint64_t>(nbytes) > block_size)
        return std::nullopt;
    if (w > 1 << 20 || h > 1 << 20) return std::nullopt;
    return FrameNotice{seq, static_cast<int>(w), static_cast<int>(h), static_cast<std::size_t>(nbytes)};
}

LockResult copy_frame_out(const SharedBlock& frames, const ControlBlock& control, std::size_t nbytes,
                          std::vector<std::uint8_t>& out, double timeout) {
    out.resize(nbytes);
    FrameLock lock = control.frame_lock();
    const LockResult result = lock.try_lock_for(timeout);
    if (result != LockResult::Acquired) return result;
    std::memcpy(out.data(), frames.data(), nbytes);
    lock.unlock();
    return result;
}

}  // namespace spotwright::video::worker
