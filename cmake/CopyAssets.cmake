# cmake -DSOURCE=<assets folder> -DDESTINATION=<folder> -P CopyAssets.cmake
# Copies the application's assets, without the sources of the tools that made them.
file(COPY ${SOURCE} DESTINATION ${DESTINATION}
  PATTERN "*.cpp" EXCLUDE
  PATTERN "*.txt" EXCLUDE)
