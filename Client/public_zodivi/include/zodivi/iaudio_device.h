// The audio device component as the media transport sees it today: an
// interface id to query an object for, and a reference to hold. The audio
// engine adds its operations here when it is built.
#pragma once

#include "vezororod/framework/frame_unknown.h"

// {DC26810D-D3CC-48BF-94BB-E56B7FAE58BA}
inline constexpr _GUID IID_IAudioDevice = {
    0xdc26810d, 0xd3cc, 0x48bf, {0x94, 0xbb, 0xe5, 0x6b, 0x7f, 0xae, 0x58, 0xba}};

class IAudioDevice : public IUnknown {};
