// The picture catalogue's entry points: search and ordering, loading, placement.
#pragma once

#include "saver/core/viewinfo.h"

void SearchPictures(void);
// Adds to *lpnCount, capped at nMax; the time limit is checked only on entering a folder.
void CountFiles(const char* szFolder, const char* szExt, int* lpnCount, int bSubFolders, int nMax,
                DWORD dwStartTick, DWORD dwTimeLimit);
void CollectFiles(const char* szFolder, const char* szExt, char** lpList, int* lpnCount, int bSubFolders,
                  int nMax);
void AllocFileList(char*** lplpList, int* lpnCount);
void FreeFileList(char** lpList, int* lpnCount);
int CompareFileNames(const void* a, const void* b);

int LoadCurrentPicture(LPVIEWINFO lpVInfo);
// The same for a transition that loads nStillToLoad more pictures after
// this one (they are decoded ahead in the background).
int LoadCurrentPictureAhead(LPVIEWINFO lpVInfo, int nStillToLoad);
void GetPictureSize(void);

void PlacePicture(int bNewRandom, int nDir);
// Offsets from nCenterX/nCenterY, so set those first; an axis with under two spare pixels yields
// 0.
void CalcRandomPosition(int nWidth, int nHeight, int nAreaWidth, int nAreaHeight, int* lpnX, int* lpnY);
