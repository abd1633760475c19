// A thread that copies a canvas in copy scopes, as the pixel filters copy a
// layer's source, from its start until it is stopped: it counts the copies
// and those that hold more than one colour (a drawing seen in part).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "PexaCanvas.h"
#include "PexaCanvasDrawScope.h"

class CanvasCopier {
public:
    explicit CanvasCopier(PexaCanvas const& canvas)
        : thread([this, &canvas] {
              std::vector<uint32_t> copy;
              while (!stopping.load()) {
                  int width = 0;
                  int height = 0;
                  int row = 0;
                  {
                      PexaCanvasCopyScope copying(canvas);
                      const PexaCanvasReadScope& scope = copying.scope;
                      if (scope.pixels == nullptr)
                          continue;
                      width = scope.width;
                      height = scope.height;
                      row = scope.row_pixels;
                      copy.assign(scope.pixels, scope.pixels + static_cast<size_t>(row) * static_cast<size_t>(height));
                  }
                  bool whole = true;
                  for (int y = 0; whole && y < height; ++y)
                      for (int x = 0; whole && x < width; ++x)
                          whole = copy[static_cast<size_t>(y) * static_cast<size_t>(row) + static_cast<size_t>(x)] ==
                                  copy[0];
                  mixedCopies.fetch_add(whole ? 0 : 1);
                  allCopies.fetch_add(1);
              }
          })
    {
    }
    ~CanvasCopier() { stop(); }
    CanvasCopier(CanvasCopier const&) = delete;
    CanvasCopier& operator=(CanvasCopier const&) = delete;

    void stop()
    {
        stopping.store(true);
        if (thread.joinable())
            thread.join();
    }
    int copies() const { return allCopies.load(); }
    int mixed() const { return mixedCopies.load(); }

private:
    std::atomic<bool> stopping{false};
    std::atomic<int> allCopies{0};
    std::atomic<int> mixedCopies{0};
    std::thread thread;
};
