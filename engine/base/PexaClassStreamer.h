#pragma once

class PexaStreamOperators;

// Base of every persistent class: a derived class reads and writes its own fields in a fixed order.
// The stream adds no tag, length or delimiter around an object.
class PexaClassStreamer {
public:
  virtual ~PexaClassStreamer() = default;
  virtual void read_class(PexaStreamOperators&) {}
  virtual void write_class(PexaStreamOperators&) {}
};
