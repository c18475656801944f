// The two records every listing and place description is made of: the row (treeEntry) and the card
// (self), with their JSON forms. Members are written in declared order and empty ones are left out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>

#include "base/json.h"

namespace vasp {

// treeEntry is one row of a listing: a file or folder, a place on a shelf, a branch, or an outline node.
struct treeEntry {
  std::string name;               // the child's name (for a node, its node name)
  std::string key;                // the place key the row leads to
  std::string owner;              // owner of the place the row stands for
  bool dir = false;               // a folder
  int64_t size = 0;               // byte size of a file; 0 for a folder
  std::string id;                 // version stamp of a file, or a place's identity
  std::string url;                // the place URL a shelf row opens
  std::string branch;             // branch of a place row or branch row
  bool local = false;             // a branch only the local checkout has
  std::string role;               // the caller's role on the place
  std::string live;               // the domain the place is served at
  std::optional<int64_t> visits;  // people who visited the site today; absent when not counted
  std::string disk;               // absolute folder of a local place
  std::string link;               // target of a link row
  boost::json::object diff;       // change summary of the row
  std::vector<treeEntry> cover;   // rows that make the row's cover picture
  std::shared_ptr<const treeEntry> view;  // the view file that draws the row
  // here holds who has the row open, each tab already written as one JSON object by the presence layer.
  std::vector<std::string> here;
  int64_t at = 0;                 // node position
  std::string text;               // node text
  std::string label;              // node label
  bool rule = false;              // the node is a rule
  std::vector<std::pair<std::string, std::string>> attrs;  // node attributes, in order
  std::vector<treeEntry> kids;    // child nodes

  void writeJSON(jsonWriter& w) const;
};

// self is the card of a place: what a response is about, and the head of every folder response.
struct self {
  std::string key;                      // the place key, owner/name@branch
  std::string owner;                    // owning account
  std::string name;                     // the place's name
  bool account = false;                 // the place is an account
  std::string disk;                     // absolute folder of a local place
  std::string id;                       // the repository identity
  std::string role;                     // the caller's role: see, view, edit or own
  std::string branch;                   // the branch being shown
  std::vector<treeEntry> branches;      // one row per branch
  std::string home;                     // a disk place's upstream URL; an account's home
  std::vector<std::string> shared;      // accounts that shared places with the caller
  std::string me;                       // the caller's own account record, already one JSON object
  std::vector<std::string> here;        // who is in the place, each tab already one JSON object

  void writeJSON(jsonWriter& w) const;
  // writeMembers writes the card's members into an object the caller opened, so that a folder
  // response can add its rows after them.
  void writeMembers(jsonWriter& w) const;
};

}  // namespace vasp
