// The inputs of a capture card (composite, S-Video, ...), asked of a camera
// component through QueryInterface. A camera without selectable inputs does
// not answer it.
//
// Threads: main thread, like the camera component's other operations.
#pragma once

#include "vezororod/framework/frame_unknown.h"

// {26079E89-C3BD-4F9A-96D1-A65258D41F2E}
inline constexpr _GUID IID_IVideoInputs = {
    0x26079e89, 0xc3bd, 0x4f9a, {0x96, 0xd1, 0xa6, 0x52, 0x58, 0xd4, 0x1f, 0x2e}};

class IVideoInputs : public IUnknown {
 public:
  virtual int GetVideoInputCount() = 0;
  // The input's name as zero-terminated wide text in `name` (`length`
  // characters) and its kind in `type`.
  virtual HRESULT GetVideoInputInfo(int index, wchar_t* name, int length, int* type) = 0;
};
