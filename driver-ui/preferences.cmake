# The printing preferences: the document sheet's page, the main dialog with
# its information pane and sheets, on the toolkit-free dialog core; tests.
set(_prefs ${CMAKE_CURRENT_LIST_DIR}/preferences)
add_library(klm71_preferences STATIC
  ${_prefs}/preferences.cpp
  ${_prefs}/document_page.cpp
  ${_prefs}/main_dialog.cpp
  ${_prefs}/info_pane.cpp
  ${_prefs}/sheets.cpp
  ${_prefs}/basic_sheet.cpp
  ${_prefs}/advanced_sheet.cpp
  ${_prefs}/other_sheet.cpp
  ${_prefs}/bright_contrast.cpp
  ${_prefs}/display_text.cpp
  ${_prefs}/download_page.cpp
  ${_prefs}/user_format_table.cpp
  ${_prefs}/user_format_editor.cpp
)
set_target_properties(klm71_preferences PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(klm71_preferences PRIVATE ${KLM71_WARNINGS})
target_link_libraries(klm71_preferences PUBLIC klm71_driver_core klm71_ui_core)
target_link_libraries(KLM71ui PRIVATE klm71_preferences)

# The label-format editor's import: files a user hands it.
klm71_fuzz(user_format_import_fuzz SOURCES ${_prefs}/user_format_import_fuzz.cpp LIBS klm71_preferences)

klm71_test(driver_preferences_test
  SOURCES ${_prefs}/preferences_test.cpp
  LIBS klm71_preferences klm71_sheet_host)
target_compile_definitions(driver_preferences_test PRIVATE KLM71_DATA_SOURCE_DIR="${PROJECT_SOURCE_DIR}/data")
add_dependencies(driver_preferences_test klm71_paperdata KLM71pc klm71_resource_files)

klm71_test(driver_preference_sheets_test
  SOURCES ${_prefs}/sheets_test.cpp
  LIBS klm71_preferences klm71_sheet_host)
target_compile_definitions(driver_preference_sheets_test PRIVATE KLM71_DATA_SOURCE_DIR="${PROJECT_SOURCE_DIR}/data")
add_dependencies(driver_preference_sheets_test klm71_paperdata KLM71pc klm71_resource_files)

if(KLM71_WITH_QT)
  klm71_test(driver_preferences_qt_test
    SOURCES ${_prefs}/preferences_qt_test.cpp
    LIBS klm71_preferences klm71_sheet_qt)
  target_compile_definitions(driver_preferences_qt_test PRIVATE KLM71_DATA_SOURCE_DIR="${PROJECT_SOURCE_DIR}/data")
  add_dependencies(driver_preferences_qt_test klm71_paperdata KLM71pc klm71_resource_files)

  klm71_benchmark(driver_preferences_benchmark SOURCES ${_prefs}/preferences_window_benchmark.cpp
    LIBS klm71_preferences klm71_printer_page klm71_sheet_qt GTest::gtest)
  if(TARGET driver_preferences_benchmark)
    add_dependencies(driver_preferences_benchmark klm71_paperdata KLM71pc klm71_resource_files)
    target_compile_definitions(driver_preferences_benchmark PRIVATE
      KLM71_DATA_SOURCE_DIR="${PROJECT_SOURCE_DIR}/data" KLM71_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  endif()
endif()

klm71_test(driver_preference_rules_test
  SOURCES ${_prefs}/shared_rules_test.cpp
  LIBS klm71_preferences klm71_sheet_host)
target_compile_definitions(driver_preference_rules_test PRIVATE KLM71_DATA_SOURCE_DIR="${PROJECT_SOURCE_DIR}/data")
add_dependencies(driver_preference_rules_test klm71_paperdata KLM71pc klm71_resource_files)

klm71_test(driver_classic_page_test
  SOURCES ${_prefs}/classic_page_test.cpp ${_prefs}/user_format_editor_test.cpp
  LIBS klm71_preferences klm71_sheet_host)
target_compile_definitions(driver_classic_page_test PRIVATE KLM71_DATA_SOURCE_DIR="${PROJECT_SOURCE_DIR}/data")
add_dependencies(driver_classic_page_test klm71_paperdata KLM71pc klm71_resource_files)
