#pragma once

// The presentation settings, one entry per key, in the order the server
// documents them:
//
//     X(Type, member, "JsonKey", reader, fallback)
//
// Presentation's members, accessors, reader and comparison are all expanded
// from this one list, so a key cannot be missing from any of them. `reader`
// names a function of presentation.cpp called as reader(json, "JsonKey",
// fallback); `fallback` is the value of a missing or unreadable key and the
// value of the default presentation.
//
// readText   text, number or truth value as text; none otherwise
// readReal   real number
// readInt    integer that fits into int
// readFlag   truth value
// readFontSize          real; 0 or less gives the fallback
// readFilterOptions     list of TableFilterOption from the array's objects
// readCourseCallDisplayMode  1 gives fillRows, anything else frame
// readMenuColumns       list of MenuColumn; absent or empty gives the fallback

#define ORVENTO_PRESENTATION_FIELDS(X) \
    X(OptionalText, fontFamily, "FontFamily", readText, std::nullopt) \
    X(double, fontSize, "FontSize", readFontSize, 14.0) \
    X(double, cumulativeListFontSize, "CumulativeListFontSize", readReal, 16.0) \
    X(bool, cumulativeListFontBold, "CumulativeListFontBold", readFlag, true) \
    X(double, priceFontSize, "PriceFontSize", readReal, 12.0) \
    X(double, comboLineFontSize, "ComboLineFontSize", readReal, 12.0) \
    X(int, bonWidth, "BonWidth", readInt, 365) \
    X(int, lineHeight, "LineHeight", readInt, 30) \
    X(int, leftColumnWidth, "LeftColumnWidth", readInt, 380) \
    X(int, windowLeft, "WindowLeft", readInt, 0) \
    X(int, windowTop, "WindowTop", readInt, 0) \
    X(int, windowWidth, "WindowWidth", readInt, 0) \
    X(int, windowHeight, "WindowHeight", readInt, 0) \
    X(int, bonMarginVertical, "BonMarginVertical", readInt, 14) \
    X(int, bonMarginHorizontal, "BonMarginHorizontal", readInt, 14) \
    X(bool, paginateBons, "PaginateBons", readFlag, false) \
    X(bool, showRoomFilter, "ShowRoomFilter", readFlag, false) \
    X(bool, showTableGroupFilter, "ShowTableGroupFilter", readFlag, false) \
    X(TableFilterOptions, rooms, "Rooms", readFilterOptions, TableFilterOptions()) \
    X(TableFilterOptions, tableGroups, "TableGroups", readFilterOptions, TableFilterOptions()) \
    X(bool, isDarkMode, "IsDarkMode", readFlag, false) \
    X(bool, acousticSignalEnabled, "AcousticSignalEnabled", readFlag, false) \
    X(OptionalText, newBonSound, "NewBonSound", readText, std::nullopt) \
    X(OptionalText, newBonSoundFile, "NewBonSoundFile", readText, std::nullopt) \
    X(OptionalText, cancellationSound, "CancellationSound", readText, std::nullopt) \
    X(OptionalText, cancellationSoundFile, "CancellationSoundFile", readText, std::nullopt) \
    X(int, timeoutMinutes, "TimeoutMinutes", readInt, 0) \
    X(bool, timeoutImmediately, "TimeoutImmediately", readFlag, false) \
    X(OptionalText, timeoutBackground, "TimeoutBackground", readText, std::nullopt) \
    X(OptionalText, timeoutForeground, "TimeoutForeground", readText, std::nullopt) \
    X(bool, fontBold, "FontBold", readFlag, false) \
    X(OptionalText, pickupTimeBackground, "PickupTimeBackground", readText, std::nullopt) \
    X(OptionalText, pickupTimeForeground, "PickupTimeForeground", readText, std::nullopt) \
    X(OptionalText, deliveryTimeBackground, "DeliveryTimeBackground", readText, std::nullopt) \
    X(OptionalText, deliveryTimeForeground, "DeliveryTimeForeground", readText, std::nullopt) \
    X(OptionalText, pickupTimeExpiredBackground, "PickupTimeExpiredBackground", readText, std::nullopt) \
    X(OptionalText, pickupTimeExpiredForeground, "PickupTimeExpiredForeground", readText, std::nullopt) \
    X(OptionalText, deliveryTimeExpiredBackground, "DeliveryTimeExpiredBackground", readText, std::nullopt) \
    X(OptionalText, deliveryTimeExpiredForeground, "DeliveryTimeExpiredForeground", readText, std::nullopt) \
    X(OptionalText, headerBackground, "HeaderBackground", readText, std::nullopt) \
    X(OptionalText, headerForeground, "HeaderForeground", readText, std::nullopt) \
    X(OptionalText, newBonHighlightBackground, "NewBonHighlightBackground", readText, std::nullopt) \
    X(OptionalText, selectedBackground, "SelectedBackground", readText, std::nullopt) \
    X(OptionalText, selectedForeground, "SelectedForeground", readText, std::nullopt) \
    X(OptionalText, courseCallBackground, "CourseCallBackground", readText, std::nullopt) \
    X(OptionalText, courseCallForeground, "CourseCallForeground", readText, std::nullopt) \
    X(CourseCallDisplayMode, courseCallDisplayMode, "CourseCallDisplayMode", readCourseCallDisplayMode, CourseCallDisplayMode::frame) \
    X(bool, hideFinishedItems, "HideFinishedItems", readFlag, false) \
    X(int, highlightNewBonsMinutes, "HighlightNewBonsMinutes", readInt, 0) \
    X(bool, showHeaderOperator, "ShowHeaderOperator", readFlag, false) \
    X(bool, showTableName, "ShowTableName", readFlag, false) \
    X(bool, showGuestName, "ShowGuestName", readFlag, false) \
    X(bool, showPrices, "ShowPrices", readFlag, false) \
    X(bool, showCompleteWithoutPrintButton, "ShowCompleteWithoutPrintButton", readFlag, false) \
    X(bool, showPrintOptions, "ShowPrintOptions", readFlag, false) \
    X(bool, showPrintWholeWithoutCompletionOption, "ShowPrintWholeWithoutCompletionOption", readFlag, false) \
    X(bool, showPrintIndividualWithoutCompletionOption, "ShowPrintIndividualWithoutCompletionOption", readFlag, false) \
    X(bool, showCourseCallTimer, "ShowCourseCallTimer", readFlag, false) \
    X(bool, showCourseCompletionTimer, "ShowCourseCompletionTimer", readFlag, false) \
    X(bool, collapseCompletedCourses, "CollapseCompletedCourses", readFlag, false) \
    X(bool, gangDefaultCollapsed, "GangDefaultCollapsed", readFlag, false) \
    X(bool, artikelKumuliertNurGangExpanded, "ArtikelKumuliertNurGangExpanded", readFlag, false) \
    X(bool, filtersDefaultHidden, "FiltersDefaultHidden", readFlag, false) \
    X(bool, hauptartikelVariantenKompakt, "HauptartikelVariantenKompakt", readFlag, false) \
    X(int, cumulativeDefaultSort, "CumulativeDefaultSort", readInt, 0) \
    X(bool, cumulativeGroupByCourse, "CumulativeGroupByCourse", readFlag, false) \
    X(bool, cumulativeIncludeSideDishes, "CumulativeIncludeSideDishes", readFlag, false) \
    X(bool, cumulativeSortByArticleNumber, "CumulativeSortByArticleNumber", readFlag, false) \
    X(bool, cumulativeIncludeUncalledCourses, "CumulativeIncludeUncalledCourses", readFlag, false) \
    X(bool, prioritizeCalledCourses, "PrioritizeCalledCourses", readFlag, false) \
    X(bool, highlightCoursesTwoAndThreePink, "HighlightCoursesTwoAndThreePink", readFlag, false) \
    X(bool, showPreparationMarker, "ShowPreparationMarker", readFlag, false) \
    X(bool, articleFilterExact, "ArticleFilterExact", readFlag, false) \
    X(bool, showAlaCarteMenuFilters, "ShowAlaCarteMenuFilters", readFlag, false) \
    X(bool, showCourseCallFilter, "ShowCourseCallFilter", readFlag, false) \
    X(bool, showBusBonFilter, "ShowBusBonFilter", readFlag, false) \
    X(bool, showMenuArticleOverview, "ShowMenuArticleOverview", readFlag, false) \
    X(bool, showAverageMenuItemPreparationTime, "ShowAverageMenuItemPreparationTime", readFlag, false) \
    X(int, defaultBonSort, "DefaultBonSort", readInt, 0) \
    X(bool, separateMenuItemsIntoColumns, "SeparateMenuItemsIntoColumns", readFlag, false) \
    X(bool, showCollectTablesButton, "ShowCollectTablesButton", readFlag, false) \
    X(bool, combineDecimalTablesWhenCollecting, "CombineDecimalTablesWhenCollecting", readFlag, false) \
    X(bool, showUndoButton, "ShowUndoButton", readFlag, false) \
    X(bool, showArticleButton, "ShowArticleButton", readFlag, false) \
    X(bool, showStatisticsButton, "ShowStatisticsButton", readFlag, false) \
    X(bool, showOpenMenuOrdersButton, "ShowOpenMenuOrdersButton", readFlag, false) \
    X(bool, showMessageButton, "ShowMessageButton", readFlag, false) \
    X(bool, showKitchenStopButton, "ShowKitchenStopButton", readFlag, false) \
    X(bool, showDalvoStatusButton, "ShowDalvoStatusButton", readFlag, false) \
    X(bool, showDalvoDashboardButton, "ShowDalvoDashboardButton", readFlag, false) \
    X(bool, isDalvoActive, "IsDalvoActive", readFlag, false) \
    X(bool, showDrinkStatus, "ShowDrinkStatus", readFlag, false) \
    X(bool, sidebarAutoCollapse, "SidebarAutoCollapse", readFlag, false) \
    X(bool, canChangeKitchenStop, "CanChangeKitchenStop", readFlag, false) \
    X(bool, isKitchenStopActive, "IsKitchenStopActive", readFlag, false) \
    X(bool, isKitchenPass, "IsKitchenPass", readFlag, false) \
    X(MenuColumns, menuColumns, "MenuColumns", readMenuColumns, defaultMenuColumns())
