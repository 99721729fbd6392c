// "klm71 locale": the user's locale items the package reads, and overrides
// of them in the machine store.
#include <memory>
#include <string>

#include "platform/locale.h"
#include "tools/klm71/commands.h"

namespace klm::cli {
namespace {
struct LocaleOptions {
  std::string item;
  std::string value;
};
}  // namespace

void AddLocaleCommands(CLI::App& app, CommandContext& context) {
  // The options live in shared storage because the set callback runs after this function returns
  // and reads the parsed values from there.
  auto o = std::make_shared<LocaleOptions>();
  auto* locale = AddGroup(app, "locale", "Show or override the user's locale items");
  if (context.Builds(*locale, "show")) {
    AddCommand(*locale, context, "show", "Show the locale items the package reads", Access::kReads)->callback([&context] {
      platform::LocaleInfo l = platform::UserLocale();
      nlohmann::json j{{"country", l.country_code}, {"measure", l.measure_system}, {"decimal", l.decimal_separator},
                       {"country-abbrev", l.country_abbrev}, {"language-abbrev", l.language_abbrev},
                       {"codepage", l.ansi_code_page}, {"ui-language", l.ui_language}};
      std::string text;
      // nlohmann::json keeps object keys sorted, so the lines come out in alphabetical order;
      // string items print bare, others as their JSON text.
      for (auto& [k, v] : j.items()) text += k + " = " + (v.is_string() ? v.get<std::string>() : v.dump()) + "\n";
      Print(context.out, j, text);
    });
  }
  if (context.Builds(*locale, "set")) {
    auto* set = AddCommand(*locale, context, "set",
        "Override an item (an empty value removes the override)", Access::kChanges);
    set->add_option("item", o->item, "country, measure, decimal, country-abbrev, language-abbrev, codepage, ui-language (en, de, ja)")
        ->required();
    // The value is required but may be empty: "" removes the override, and the message then says
    // so.
    set->add_option("value", o->value, "The item's value; empty removes the override")->required();
    set->callback([&context, o] {
      // A failure sets the exit code through Fail; otherwise Changed reports the change made.
      if (auto s = platform::SetLocaleOverride(o->item, o->value); !s) context.rc = Fail(s.error());
      else Changed(context.out, o->value.empty() ? "Removed the override of " + o->item
                                                 : "Set " + o->item + " to " + o->value);
    });
  }
}

}  // namespace klm::cli
