// Internal records of the outline stages.
#ifndef LUMVI_QFP_INTERNAL_H
#define LUMVI_QFP_INTERNAL_H

#include "points/internal/qfp_stage.h"

struct QFP_STAGE {
    int32_t kind;     // 1 face, 2 eyes, 3 left eye, 4 right eye, 5 mouth
    int32_t nPoints;  // points of the stage
    int32_t first;    // first outline index of the stage's points (not for the mouth)
    int32_t patch;    // patch side of the point classifiers
    void* classifierBlock;
    QFP_CLASSIFIER* cls[3][95];  // by level and stage point; null where the mask is clear
    uint8_t mask[3][95];
    QFP_GRAYIMAGE* level[3];
    QFP_SUMIMAGE* sum[3];
    QFP_SUMIMAGE* sq[3];
    QFP_SHAPEMODEL* shape[5];
    int32_t nShapes;
    QFP_POINTLIST* levelMean[3];
    QFP_POINTLIST* cur;    // current shape, working-image pixels (stage order)
    QFP_POINTLIST* frame;  // the same in the level frame
    QFP_FITPARAMS* params[2];
    int64_t score;  // sum of the best window scores of the last level's searches (the last fit)
    // face only: the checked key points the last fit started from (working-image
    // pixels), keysSeen 0 where it started from none or their eyes were replaced
    QPOINT keys[16];
    int32_t keysSeen;
    // mouth only
    QFP_CLASSIFIER* family[3][3][20][3];  // family, level, point, cascade step
    float familyThresh[3][3][20][3];
    QFP_CLASSIFIER* window[6];
    float windowThresh[6];
    QFP_CLASSIFIER* fine[20];
    uint8_t searchMask[2][3][20];
    QFP_POINTLIST* fineMean;
    QFP_POINTLIST* curOutline;    // mouth in outline order
    QFP_POINTLIST* frameOutline;  // its frame counterpart
};

// Outline indices of the mouth stage points in stage order.
extern const int32_t kMouthStageToOutline[20];

#endif
