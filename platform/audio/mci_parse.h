// MCI command strings taken apart into their verb, device name and keywords,
// with no device touched: what mci.cpp does with a command is decided from
// this alone, plus the state of the devices it names.
#pragma once

#include <string>

#include "platform/mmsystem.h"

namespace plat::audio {

enum class MciVerb { Open, Play, Close, Stop, Set, Status, Unknown };
// What an open asks for: a file (no type, or one of the file device types),
// a CD drive (type cdaudio), or a type no device here has.
enum class MciOpenType { File, Cd, Unknown };
enum class MciStatusItem { CurrentTrack, NumberOfTracks, Other };

struct MciCommand {
    MciVerb verb = MciVerb::Unknown;
    // The command's form is wrong: reported before any device is looked up.
    MCIERROR error = 0;
    // The words after the device name are wrong: reported once the device
    // named is known to be open (play's keywords, set's time format).
    MCIERROR laterError = 0;
    // The alias the command names (open: the new alias). Empty for close all.
    std::string device;
    bool all = false;  // close all

    // open "<element>" alias <a> | open <element> type <t> alias <a>
    std::string element;
    std::string typeName;  // lower case; empty when no type was given
    MciOpenType type = MciOpenType::File;

    // play <a> [from <n>] [to <m>] [notify]; from and to are -1 when not given
    bool notify = false;
    int from = -1, to = -1;

    // set <a> time format tmsf | ms | milliseconds
    bool tmsf = false;

    // status <a> <item words>
    MciStatusItem item = MciStatusItem::Other;
};

MciCommand ParseMciCommand(const std::string& command);

}  // namespace plat::audio
