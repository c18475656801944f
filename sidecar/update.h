// The self-update: once per start the sidecar asks the download server for a newer signed release,
// unpacks it over the installed program and asks the shell to restart.
#pragma once

#include <string>

#include "base/error.h"

namespace vasp {

// updateSource is where releases come from and what they must prove.
struct updateSource {
  std::string base;     // the download server's base URL, ending in "/"
  std::string key;      // the 32 raw bytes of the Ed25519 update key
  std::string archive;  // the release's file name; its signature is the same name + ".sig"
  std::string folder;   // the app folder the release unpacks into
  std::string version;  // the running program's version
};

// releaseName is this platform's release archive: "vasp-win.zip" on Windows, elsewhere
// "vasp-" + system + "-" + machine + ".zip" ("vasp-linux-x86_64.zip").
std::string releaseName();

// updateSettings reads QUORBEL_UPDATES (the base URL; a missing "/" is added) and QUORBEL_UPDATE_KEY
// (the PEM file of the Ed25519 public key), with this platform's archive, the running executable's
// folder and ownVersion. Fails when either setting is unset or the key cannot be read, or the
// executable's folder is unknown: there is then no check.
result<updateSource> updateSettings();

// checkUpdate deletes the NAME.old files left in the app folder by earlier updates (and the files of
// one that never finished), then fetches the signature file, and when it announces a newer version
// fetches the archive, checks the signature and unpacks the archive over the app folder (its top
// folder dropped). True when the program's files were replaced; false when there is nothing newer. A
// failed download, a bad signature or a refused archive is an error, and then no file was replaced.
result<bool> checkUpdate(const updateSource& from);

// update is serve mode's background check: with the settings present it runs checkUpdate and, when
// the files were replaced, writes the line "relaunch" for the shell. Failures end it silently; the
// next start checks again. This cannot fail.
void update();

}  // namespace vasp
