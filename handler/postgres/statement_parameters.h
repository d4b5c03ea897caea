#ifndef ZOEKBAAK_HANDLER_POSTGRES_STATEMENT_PARAMETERS_H_
#define ZOEKBAAK_HANDLER_POSTGRES_STATEMENT_PARAMETERS_H_

// A SELECT as zoekbaak writes it, with its literal values taken out as
// parameters, so that the many reads that differ only by their values share
// one prepared statement on the server.
//
// zoekbaak's statements hold identifiers, "," and blanks, and after each "="
// one value: a text between quotes with every quote inside it doubled, or a
// plain integer. Each value becomes $1, $2, ... in the shape; a text keeps
// the type "unknown" that a quoted literal has, an integer is sent as int4,
// the type the server gives such a literal, so that the server resolves the
// parameterised statement exactly as it would the literal one. Anything else
// (another character outside the values, an integer beyond int4, an
// unterminated text) is refused, and the caller runs the text as it is.

#include <libpq-fe.h>

#include <string>
#include <vector>

class StatementParameters {
 public:
  // Takes statement apart; false when it is not in the form above (then the
  // accessors are meaningless). The buffers are kept from one call to the
  // next, so a run of statements allocates only while they grow.
  bool Parse(const char* statement);

  // The statement with "$n" in place of the n-th value.
  const std::string& Shape() const { return shape_; }
  int Count() const { return static_cast<int>(types_.size()); }
  // Count() zero-terminated values, valid until the next Parse().
  const char* const* Values() const { return pointers_.data(); }
  // Count() type oids: 0 for a text, int4's for an integer.
  const Oid* Types() const { return types_.data(); }
  // The values one after another, each followed by '\0': with the shape,
  // they name the statement.
  const std::string& ValueBytes() const { return values_; }

 private:
  // Reads the value that follows a "=" at p; the position after it, or
  // nullptr when there is none of the two forms.
  const char* ParseValue(const char* p);
  void AddPlaceholder(Oid type);

  std::string shape_;
  std::string values_;              // the values, each followed by '\0'
  std::vector<std::size_t> starts_;  // where each value starts in values_
  std::vector<const char*> pointers_;
  std::vector<Oid> types_;
};

#endif  // ZOEKBAAK_HANDLER_POSTGRES_STATEMENT_PARAMETERS_H_
