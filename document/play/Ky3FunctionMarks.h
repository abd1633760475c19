// Function keys marked from any thread for the render thread's next play
// step (Ky3PurePlayDocument, Ky3PurePlayDocDirector). A mark appends its key
// under a small lock of this object's own (held only to append or take the
// keys, nothing taken inside it) and sets a flag that the play step reads
// first: a thread that marks never waits for the render thread, whatever the
// render thread holds or waits for.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class Ky3FunctionMarks {
public:
    void mark(const std::string& key);
    // The keys marked since the last take, each once, in marking order.
    std::vector<std::string> take();

private:
    std::mutex keysLock;
    std::vector<std::string> keys;  // guarded by keysLock
    std::atomic<bool> marked{false};
};
