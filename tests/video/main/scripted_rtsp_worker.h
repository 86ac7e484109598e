// A scripted stand-in for the RTSP stream worker, for the receiver thread's tests. It plays the
// script named by the last path segment of the url in its config messages, and reports every config
// message it takes as the status text "config gen=<_connect_generation> resume=<true|false> pid=<pid>".
//   idle               nothing more
//   connect            startup_connecting, startup_connected, then an 8 × 4 frame every 20 ms
//   silent             startup_connecting, startup_connected, and never a frame
//   fail               startup_failed "Server returned 401 Unauthorized (authorization failed)"
//   restart            without resume: connected, one frame, worker_restart_requested, exit;
//                      with resume: nothing more
//   exit-early         ends 50 ms after its config
//   frame-then-status  writes one frame, then the status text "frame written"
//   fill-ctrl          after its first config fills control_messages, posts "filled", reads nothing for 300
//   ms
#pragma once

#include <string>
#include <vector>

namespace spotwright::video::testing {

int scripted_rtsp_worker(const std::vector<std::string>& args);

}  // namespace spotwright::video::testing
