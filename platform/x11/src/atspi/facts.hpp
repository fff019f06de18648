#pragma once

// The seventeen properties of one object, read on the AT-SPI thread from
// what the bus gives (role, states, interfaces, attributes, extents,
// relations), each fetched once per read however many properties need it.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "element.hpp"
#include "link.hpp"
#include "roles.hpp"

namespace platform::desktop::x11::atspi {

class Facts {
 public:
  Facts(Session& s, Node node, std::weak_ptr<Link> link) : s_(s), node_(std::move(node)), link_(std::move(link)) {}

  Result<Value> read(Property property);
  // The ten cached properties as they are now; empty where a read failed.
  Snapshot snapshot();
  // What a snapshot asks of an object, for a burst over many objects; a
  // snapshot taken after that burst reads its answers.
  static std::vector<Session::Ask> snapshot_asks();
  Snapshot snapshot_of_burst();
  Result<std::uint32_t> role();
  Result<States> states();

 private:
  // Name, Description or AccessibleId; empty when the toolkit lacks it.
  Result<std::string> text(const char* property);
  Result<std::optional<std::string>> class_attribute();
  Result<bool> has_interface(const char* name);
  Result<std::int32_t> child_count();
  Result<Element> labelled_by();
  // The first name of the cells inside this cell that is not blank.
  Result<std::string> inner_cell_name();
  // The Accessible properties in one call, for a snapshot.
  void load_properties();

  Session& s_;
  Node node_;
  std::weak_ptr<Link> link_;
  std::optional<Result<std::uint32_t>> role_;
  std::optional<Result<States>> states_;
  std::optional<Result<std::vector<std::string>>> interfaces_;
  std::optional<Result<std::int32_t>> child_count_;
  std::map<std::string, std::string> properties_;  // loaded ones
};

}  // namespace platform::desktop::x11::atspi
